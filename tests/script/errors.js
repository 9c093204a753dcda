// Failed calls throw an Error whose number is the HRESULT (signed), whose
// message is the object's description or a text for the HRESULT, and whose
// source is the object's error source.
function check(ok, what) { if (!ok) throw new Error('failed: ' + what); }
function errorOf(fn) {
  try { fn(); } catch (e) { return e; }
  throw new Error('no error from ' + fn);
}

var e = errorOf(function () { return SysInfo.NoSuchMember; });
check(e instanceof Error, 'an Error');
check(e.number === (0x80020006 | 0) && e.number < 0, 'DISP_E_UNKNOWNNAME, signed: ' + e.number);
check(e.message === 'Unknown name: NoSuchMember', 'the message names the member: ' + e.message);

e = errorOf(function () { SysInfo.Item(0); });
check(e.number === (0x8002000B | 0), 'position 0 is DISP_E_BADINDEX: ' + e.number);
check(e.message === 'Invalid index.', e.message);
e = errorOf(function () { SysInfo.Item(SysInfo.Count + 1); });
check(e.number === (0x8002000B | 0), 'past the end is DISP_E_BADINDEX');

var info = CreateObject('QORV.SysInfo');
info.Add('mine', 'x');
e = errorOf(function () { info.Add('MINE', 'y'); });
check(e.number === (0x800A01C9 | 0), 'a duplicate name: ' + e.number);
e = errorOf(function () { info.Add('only a name'); });
check(e.number === (0x8002000F | 0), 'a missing argument is DISP_E_PARAMNOTOPTIONAL: ' + e.number);
e = errorOf(function () { info.Add('a', 'b', 'c'); });
check(e.number === (0x8002000E | 0), 'one too many is DISP_E_BADPARAMCOUNT: ' + e.number);

// Count has no put: the property put reaches the object and is refused.
e = errorOf(function () { SysInfo.Count = 3; });
check(e.number === (0x80020003 | 0), 'a put on a read-only property is DISP_E_MEMBERNOTFOUND: ' + e.number);

e = errorOf(function () { CreateObject('QORV.NoSuchClass'); });
check(e.number === (0x80040154 | 0), 'an unknown ProgID is REGDB_E_CLASSNOTREG: ' + e.number);
check(e.message === 'Class not registered: QORV.NoSuchClass', e.message);

e = errorOf(function () { SysInfo.Item({}); });
check(e.number === (0x80020005 | 0), 'a script object cannot be passed: ' + e.number);

e = errorOf(function () { new Enumerator({}); });
check(e.number === (0x80020005 | 0), 'Enumerator needs an automation object');

// Errors of the script itself keep their kind and carry no number.
e = errorOf(function () { null.x; });
check(e instanceof TypeError && e.number === undefined, 'script errors are untouched');

// A URL that cannot be reached fails the Open with a text that says why.
e = errorOf(function () { CreateObject('QORV.FileStream').Open('http://127.0.0.1:1/none'); });
check(e.number === (0x800C0004 | 0), 'a refused connection is INET_E_CANNOT_CONNECT: ' + e.number);
check(e.message === 'Cannot connect to the server.', e.message);
