// Checks that every language of the language file defines each of the 27
// messages the wizard shows, and that none of them is empty.
//
//   qorv-script check-languages.js                       the program's qorv.lng
//   qorv-script check-languages.js FILE                  another language file
//
// Exit status 0 when every language is complete, 1 when a message is missing
// or empty in some language, or when the file holds no language at all.
var required = [
  'Srcfolder', 'SelFolder', 'fileType', 'outFile', 'Browse', 'proType', 'Application', 'Library', 'Startup',
  'Close', 'SysInfo', 'Name', 'Size', 'Type', 'Date', 'Item', 'Value', 'SelLang', 'OK', 'Cancel', 'Starting',
  'done', 'optCancel', 'file', 'Folder', 'index', 'error'
];

var collection = Languages;
if (Args.length > 0) {
  collection = CreateObject('QORV.MessageManager');
  try {
    collection.Load(Args[0]);
  } catch (e) {
    print('Cannot read ' + Args[0] + ': ' + e.message);
    exit(1);
  }
}
var languages = collection.Languages;
if (languages.length === 0) {
  print('No language is loaded: the language file is missing or holds no [Name:CodePage] section.');
  exit(1);
}

var incomplete = 0;
languages.forEach(function (language) {
  // Names compare without regard to ASCII case, as the collection does.
  var defined = {};
  language.Names.forEach(function (name) { defined[name.toLowerCase()] = true; });
  var missing = required.filter(function (name) { return !defined[name.toLowerCase()]; });
  var empty = required.filter(function (name) { return defined[name.toLowerCase()] && language(name) === ''; });
  if (missing.length === 0 && empty.length === 0) {
    print(language.Language + ' (code page ' + language.CodePage + '): all ' + required.length +
          ' messages, ' + language.Count + ' in all');
    return;
  }
  ++incomplete;
  if (missing.length) print(language.Language + ': missing ' + missing.join(', '));
  if (empty.length) print(language.Language + ': empty ' + empty.join(', '));
});

print(incomplete === 0 ? 'Every language is complete.'
                       : incomplete + ' of ' + languages.length + ' languages are incomplete.');
exit(incomplete === 0 ? 0 : 1);
