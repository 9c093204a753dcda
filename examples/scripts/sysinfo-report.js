// The system facts QORV gathers, grouped by the prefix of their names.
//
//   qorv-script sysinfo-report.js [PREFIX...]
//
// With prefixes (CPU, OS, Folder, ...) only those groups are printed.
function pad(text, width) {
  while (text.length < width) text += ' ';
  return text;
}

// Line ends inside a value would break the layout; show them as \n.
function oneLine(value) {
  return String(value).replace(/\r\n|\r|\n/g, '\\n');
}

var wanted = Args.map(function (prefix) { return prefix.toUpperCase(); });
var names = [];
for (var e = new Enumerator(SysInfo); !e.atEnd(); e.moveNext()) {
  var name = e.item();
  if (wanted.length === 0 || wanted.indexOf(name.split('_')[0].toUpperCase()) >= 0) names.push(name);
}

var width = names.reduce(function (w, name) { return Math.max(w, name.length); }, 0);
print('QORV ' + SysInfo('QORV_Version') + ': ' + names.length + ' of ' + SysInfo.Count + ' system facts');
var group = null;
names.forEach(function (name) {
  var prefix = name.split('_')[0];
  if (prefix !== group) {
    print('');
    print('[' + prefix + ']');
    group = prefix;
  }
  print('  ' + pad(name, width) + '  ' + oneLine(SysInfo(name)));
});
