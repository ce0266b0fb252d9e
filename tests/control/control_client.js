// A page script's view of the control, run by the Windows Script Host.
// Exit codes: 0 all checks passed; 10+ the number of the failed check.
function hex(n) { return "0x" + (n >>> 0).toString(16).toUpperCase(); }

var check = 0;
function expectThrows(what, number, call) {
    ++check;
    try {
        call();
    } catch (e) {
        if ((e.number >>> 0) === (number >>> 0)) return;
        WScript.Echo("check " + check + " (" + what + "): threw " + hex(e.number) + ", expected " + hex(number));
        WScript.Quit(10 + check);
    }
    WScript.Echo("check " + check + " (" + what + "): did not throw");
    WScript.Quit(10 + check);
}

var E_FAIL = 0x80004005;
var DISP_E_BADPARAMCOUNT = 0x8002000E;
var JS_NO_SUCH_METHOD = 0x800A01B6;

try {
    var control = new ActiveXObject("Qmrimdownload.qmrimdownloadiface");
    var versioned = new ActiveXObject("Qmrimdownload.qmrimdownloadiface.1");

    // Without a site there is no page address, so every call is refused.
    expectThrows("Run2 without a site", E_FAIL, function () {
        control.Run2("https://www.quillmar.com/qmrim.zip", "/quiet", "1.0.0.1", "Quillmar");
    });
    expectThrows("Run without a site", E_FAIL, function () {
        versioned.Run("https://www.quillmar.com/qmrim.msi", "");
    });
    expectThrows("Run2 with numbers and undefined", E_FAIL, function () {
        control.Run2(42, 5.1, true, undefined);
    });
    expectThrows("Run2 with an object argument", E_FAIL, function () {
        control.Run2({ toString: function () { return "x"; } }, "", "", "");
    });
    expectThrows("Run2 with one argument", DISP_E_BADPARAMCOUNT, function () {
        control.Run2("https://www.quillmar.com/qmrim.zip");
    });
    expectThrows("Run with three arguments", DISP_E_BADPARAMCOUNT, function () {
        control.Run("a", "b", "c");
    });
    expectThrows("a method the control does not have", JS_NO_SUCH_METHOD, function () {
        control.Install("a");
    });
} catch (e) {
    WScript.Echo("unexpected: " + hex(e.number) + " " + e.description);
    WScript.Quit(1);
}
WScript.Quit(0);
