// The stream objects through the bridge: property puts, bytes both ways,
// every kind of value through WriteVariant and ReadVariant, and a stream
// object passed back into CopyTo.
function check(ok, what) { if (!ok) throw new Error('failed: ' + what); }
function same(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

var memory = CreateObject('QORV.BaseStream');
memory.Open();
check(memory.Type === 3 && memory.Size === 0, 'an open memory stream is empty');

// Bytes: a Uint8Array goes in as VT_ARRAY|VT_UI1 and comes back as one.
memory.Write(new Uint8Array([104, 105, 0, 255]));
check(memory.Size === 4 && memory.Position === 4, 'four bytes written');

// Property puts: Position and Size take the value as DISPID_PROPERTYPUT.
memory.Position = 1;
check(memory.Position === 1, 'Position put');
var bytes = memory.Read(2);
check(bytes instanceof Uint8Array && same(Array.prototype.slice.call(bytes), [105, 0]), 'Read gives bytes');
memory.Size = 2;
check(memory.Size === 2 && memory.EOS, 'Size put truncates');
memory.CodePage = 65001;
check(memory.CodePage === 65001, 'CodePage put');
var e = null;
try { memory.CodePage = 12345678; } catch (x) { e = x; }
check(e && e.number === (0x80070057 | 0), 'an unknown code page is E_INVALIDARG');

// Text in UTF-8.
memory.Position = 0;
memory.Size = 0;
memory.WriteLine('\u00e4b\ud83d\ude00');
memory.Position = 0;
check(memory.ReadLine() === '\u00e4b\ud83d\ude00', 'a line of UTF-8 text');

// Values through the variant serialisation. A 32-bit integer is written as
// VT_I4 (2 + 4 bytes), a larger one as VT_R8 (2 + 8 bytes).
memory.Position = 0;
memory.Size = 0;
memory.WriteVariant(7);
check(memory.Size === 6, 'an integer is VT_I4: ' + memory.Size);
memory.WriteVariant(2147483648);
check(memory.Size === 16, 'a number past 32 bits is VT_R8: ' + memory.Size);

var values = [
  0, -2147483648, 1.5, 'text \ud83d\ude00', '', true, false, null,
  new Date(Date.UTC(2026, 11, 13, 4, 5, 6)), new Uint8Array([1, 2, 3]),
  [1, 'two', [3, null, true]], []
];
memory.Position = 0;
memory.Size = 0;
values.forEach(function (v) { memory.WriteVariant(v); });
memory.WriteVariant(undefined);
memory.Position = 0;
values.forEach(function (v, i) {
  var back = memory.ReadVariant();
  if (v instanceof Date) {
    check(back instanceof Date && back.getTime() === v.getTime(), 'value ' + i + ': ' + back);
  } else if (v instanceof Uint8Array) {
    check(back instanceof Uint8Array && same(Array.prototype.slice.call(back), [1, 2, 3]), 'value ' + i);
  } else {
    check(same(back, v) && typeof back === typeof v, 'value ' + i + ': ' + JSON.stringify(back));
  }
});
check(memory.ReadVariant() === undefined, 'undefined is VT_EMPTY and back');

// A stream object given to CopyTo: the destination is an object argument.
var source = CreateObject('QORV.BaseStream');
source.Open();
source.WriteText('0123456789');
source.Position = 0;
var target = CreateObject('QORV.BaseStream');
target.Open();
source.CopyTo(target, 4);
check(target.Size === 4 && source.Position === 4, 'CopyTo copied four bytes');
source.CopyTo(target);
check(target.Size === 10, 'CopyTo without a count copies the rest');
target.Position = 0;
check(target.ReadText() === '0123456789', 'the copy holds the text');
// The same object passed as the source of CopyFrom.
var again = CreateObject('QORV.BaseStream');
again.Open();
target.Position = 0;
again.CopyFrom(target);
check(again.Size === 10, 'CopyFrom with an object');

// System errors carry the Win32 code, the system's text and the interface.
var file = CreateObject('QORV.FileStream');
e = null;
try { file.Open('/nonexistent/folder/file'); } catch (x) { e = x; }
check(e && (e.number === (0x80070003 | 0) || e.number === (0x80070002 | 0)), 'a missing file: ' + (e && e.number));
check(e.message.length > 0 && e.source === 'IFileStream', 'message and source: ' + e.message + ' / ' + e.source);
e = null;
try { memory.Close(); memory.Read(); } catch (x) { e = x; }
check(e && e.number === (0x80070006 | 0), 'a closed stream is E_HANDLE: ' + (e && e.number));
