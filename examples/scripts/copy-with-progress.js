// Copies a file through the stream objects, showing the progress.
//
//   qorv-script copy-with-progress.js SOURCE DESTINATION [STEP]
//
// The source stream copies STEP bytes at a time (default 1 MiB) into the
// destination stream object with CopyTo; a line shows how far it got. The
// destination is written in full or the script fails with the stream's error.
if (Args.length < 2) {
  print('Usage: qorv-script copy-with-progress.js SOURCE DESTINATION [STEP]');
  exit(2);
}
var step = Args.length > 2 ? Number(Args[2]) : 1048576;
if (!(step > 0)) {
  print('STEP must be a positive number of bytes: ' + Args[2]);
  exit(2);
}

// Opens or creates a file; a failure names the file and ends with status 1.
function fileStream(path, create) {
  var stream = CreateObject('QORV.FileStream');
  try {
    if (create) stream.Create(path, true); else stream.Open(path);  // Open's mode 1: read
  } catch (e) {
    print('Cannot ' + (create ? 'create ' : 'open ') + path + ': ' + e.message +
          ' (0x' + (e.number >>> 0).toString(16).toUpperCase() + ')');
    exit(1);
  }
  return stream;
}

var source = fileStream(Args[0], false);
var destination = fileStream(Args[1], true);

var total = source.Size;
var shown = -1;
function show(done) {
  var percent = total === 0 ? 100 : Math.floor(done * 100 / total);
  if (percent === shown) return;
  shown = percent;
  print(percent + '% (' + done + ' of ' + total + ' bytes)');
}

show(0);
while (!source.EOS) {
  source.CopyTo(destination, step);
  show(destination.Position);
}
show(destination.Position);
source.Close();
destination.Close();
print('Copied ' + Args[0] + ' to ' + Args[1] + '.');
