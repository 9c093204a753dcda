// Values between scripts and the automation objects, both ways, through the
// program's own Languages collection and system-information object.
function check(ok, what) { if (!ok) throw new Error('failed: ' + what); }

// Counts are 32-bit integers, texts strings, answers booleans.
check(typeof Languages.Count === 'number' && Languages.Count >= 1, 'Count is a number');
check(typeof SysInfo.Item('QORV_Version') === 'string', 'Item gives a string');
check(SysInfo.Exists('qorv_version') === true && SysInfo.Exists('no such fact') === false, 'Exists gives booleans');

// A number in the 32-bit range is VT_I4, so Item takes it as a position;
// any other number is VT_R8, which Item turns into a name.
var info = CreateObject('QORV.SysInfo');
info.Add('1.5', 'by name 1.5');
info.Add('2147483648', 'by name 2^31');
check(info.Item(1) === info.Item(info.Key(1)), 'an integer selects a position');
check(info.Item(1.5) === 'by name 1.5', 'a fraction is a double, looked up as a name');
check(info.Item(2147483648) === 'by name 2^31', 'an integer past 32 bits is a double');
check(info.Item('no such fact') === undefined, 'an absent name gives VT_EMPTY, which is undefined');

// Strings keep characters outside the BMP and the empty text.
var coll = CreateObject('QORV.MessageManager').AddLanguage('Test');
coll.AddMessage('smile', 'a\ud83d\ude00b');
coll.AddMessage('empty', '');
check(coll.GetMessage('SMILE') === 'a\ud83d\ude00b', 'a surrogate pair survives');
check(coll.GetMessage('empty') === '' && coll.GetMessage('absent') === '', 'empty texts');
// Booleans reach a text parameter as the words True and False.
coll.AddMessage('flag', true);
check(coll('flag') === 'True', 'true as text is True, got ' + coll('flag'));
coll.AddMessage('number', 2.5);
check(coll('number') === '2.5', 'a double as text');

// Arrays of VARIANT come back as Arrays, objects inside them as objects.
var names = coll.Names;
check(Array.isArray(names) && names.join(',') === 'empty,flag,number,smile', 'Names is an Array: ' + names);
var languages = Languages.Languages;
check(Array.isArray(languages) && languages.length === Languages.Count, 'Languages is an Array');
check(languages[0].Language === Languages.GetLanguage(languages[0].Language).Language, 'elements are objects');
check(CreateObject('QORV.MessageManager').Languages.length === 0, 'an empty array is an empty Array');

// A null object is null; bytes are a Uint8Array.
check(Languages.GetLanguage('no such language') === null, 'a null IDispatch is null');
var persisted = info.Item();
check(persisted instanceof Uint8Array, 'Item() gives the persisted bytes as a Uint8Array');
check(persisted[0] === 0 && persisted[persisted.length - 1] === 0xFF && persisted[persisted.length - 2] === 0xFF,
      'the persisted form starts with 00 and ends with FF FF');
