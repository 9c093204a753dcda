// Member access by name: property gets, callables, default members,
// enumeration and objects passed back into members.
function check(ok, what) { if (!ok) throw new Error('failed: ' + what); }

// Names in any case.
check(SysInfo.count === SysInfo.COUNT, 'names ignore case');

// A property get without parameters is read at once; a property get with
// parameters (even optional ones) and a method give a callable.
check(typeof SysInfo.Count === 'number', 'Count is read at once');
check(typeof SysInfo.Item === 'function' && typeof SysInfo.Key === 'function', 'Item and Key are callables');
check(typeof Languages.GetLanguage === 'function', 'a method is a callable');
check(SysInfo.Item(1) === SysInfo.Item(SysInfo.Key(1)), 'Item by position and by name');
var item = SysInfo.Item;
check(item(1) === SysInfo.Item(1), 'a callable kept aside still calls its member');

// Calling an object calls its default member: Item, GetLanguage, GetMessage.
check(SysInfo('QORV_Version') === SysInfo.Item('QORV_Version'), 'SysInfo(name)');
var first = Languages.Languages[0];
check(Languages(first.Language).Language === first.Language, 'Languages(name)');
check(first('Starting') === first.GetMessage('Starting'), 'collection(name)');

// Enumeration over _NewEnum: the names of the facts, in position order.
var e = new Enumerator(SysInfo);
var keys = [];
for (; !e.atEnd(); e.moveNext()) keys.push(e.item());
check(keys.length === SysInfo.Count, 'one name per fact: ' + keys.length);
for (var i = 0; i < keys.length; ++i) check(keys[i] === SysInfo.Key(i + 1), 'name ' + (i + 1));
check(e.item() === undefined, 'item() past the end is undefined');
e.moveFirst();
check(!e.atEnd() && e.item() === keys[0], 'moveFirst starts again');
var en = Enumerator(SysInfo);  // without new as well
check(en.item() === keys[0], 'Enumerator without new');
// The enumerator object itself, fetched as _NewEnum, also serves.
check(new Enumerator(SysInfo._NewEnum).item() === keys[0], 'Enumerator over an enumerator');

// A language made and filled through the bridge.
var manager = CreateObject('qorv.messagemanager');
var coll = manager.AddLanguage('Klingon', 1252);
coll.AddMessage('Starting', 'Qapla');
check(manager.Count === 1 && manager('klingon').CodePage === 1252, 'a new language');
check(manager.GetLanguage('Klingon').FormatMessage('Starting') === 'Qapla', 'FormatMessage with its defaults');
manager.RemoveLanguage('KLINGON');
check(manager.Count === 0, 'removed');

// The wrappers turn into readable text.
check(String(SysInfo) === '[object ISysInfo]', 'String(SysInfo) is ' + String(SysInfo));
