// Every declared WebView2 method sits in the vtable slot the published interface gives it, and
// every interface carries its published id: a swapped, missing or extra method, or a mistyped id,
// fails here rather than as a call into the wrong function on a real runtime. The table was
// transcribed from the interfaces' published slot lists, not from our header.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "shell/win32/webview2.h"

namespace {

using namespace kestran::wv2;

// The Itanium C++ ABI, which g++ uses for mingw too: a pointer to a virtual member function holds
// one plus the method's byte offset in the vtable.
template <class M>
long slot_of(M member) {
    // In this ABI a pointer to member function is a pair of pointer-sized words: the function's
    // address or vtable offset, then the adjustment to `this`. An ABI with another layout, such as
    // one where the pointer is a single word, would make the arithmetic below meaningless, so the
    // build stops there instead.
    static_assert(sizeof(M) == 2 * sizeof(void*));
    // Only the first word is used. The second holds the adjustment to `this`, which has no bearing
    // on which slot a method occupies.
    std::uintptr_t words[2];
    // The language has no cast from a member pointer to an integer, so the bytes are copied out. A
    // memcpy also keeps clear of the aliasing rules that reading through a converted pointer would
    // break.
    std::memcpy(words, &member, sizeof(words));
    // For a virtual method the word is an offset plus one, hence odd; for a plain one it is the
    // function's aligned address, hence even. The -1 equals no expected slot, since the table
    // starts at 3, so a method that lost its `virtual` shows up as a failing row.
    if ((words[0] & 1) == 0) return -1;  // not virtual
    // Taking off the one leaves the byte offset, and dividing by the pointer size turns it into an
    // index. With 8-byte pointers a first word of 25 gives 24 / 8 = 3, the first slot after the
    // three of IUnknown; a word of 1 would give slot 0.
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// One method to check. slot_of goes through memcpy and so is no constant expression: the
// comparison has to happen in a test at run time, and cannot be a static_assert beside the
// declarations.
struct SlotRow {
    // Points at a string literal made by SLOT, so the row owns nothing and the pointer stays good
    // for the whole run. It is what a failure prints.
    const char* name;
    // What slot_of read from our declaration, or -1 if the method is not virtual.
    long actual;
    // Counted from zero over the whole vtable, with IUnknown's QueryInterface, AddRef and Release
    // in 0 to 2. An interface's own first method is therefore 3, never 0.
    long expected;
};
// Builds a row from the names, so the text cannot drift from the method measured:
// SLOT(ICoreWebView2, Navigate, 5) becomes {"ICoreWebView2::Navigate",
// slot_of(&ICoreWebView2::Navigate), 5}. A method missing from the header, or renamed there, stops
// the build here. So does an overloaded one, because slot_of could not tell which overload is
// meant. The parameter called `interface` is replaced before the body is scanned again, so the
// Windows headers' macro of that name does no harm.
#define SLOT(interface, method, slot) \
    { #interface "::" #method, slot_of(&interface::method), slot }

// Each interface's rows run upwards from 3, in vtable order. That makes a failure easy to read: if
// get_Source were dropped from ICoreWebView2's declaration, its row would not compile; if an extra
// method were put in front of it, get_Source would land in 5 and each later row of that interface
// would be one too high, so the first failing row marks the place. Two swapped methods fail as
// just two rows. Take the expected numbers from the published interface when adding rows; copying
// them from our header would make the check compare the header with itself.
const SlotRow kSlots[] = {
    SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 3),
    SLOT(ICoreWebView2HttpRequestHeaders, GetHeader, 3),
    SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
    SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
    SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
    SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),
    SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 6),
    SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),
    SLOT(ICoreWebView2Controller, get_IsVisible, 3),
    SLOT(ICoreWebView2Controller, put_IsVisible, 4),
    SLOT(ICoreWebView2Controller, get_Bounds, 5),
    SLOT(ICoreWebView2Controller, put_Bounds, 6),
    SLOT(ICoreWebView2Controller, get_ZoomFactor, 7),
    SLOT(ICoreWebView2Controller, put_ZoomFactor, 8),
    SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 9),
    SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 10),
    SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
    SLOT(ICoreWebView2Controller, MoveFocus, 12),
    SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 13),
    SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 14),
    SLOT(ICoreWebView2Controller, add_GotFocus, 15),
    SLOT(ICoreWebView2Controller, remove_GotFocus, 16),
    SLOT(ICoreWebView2Controller, add_LostFocus, 17),
    SLOT(ICoreWebView2Controller, remove_LostFocus, 18),
    SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
    SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
    SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
    SLOT(ICoreWebView2Controller, put_ParentWindow, 22),
    SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
    SLOT(ICoreWebView2Controller, Close, 24),
    SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
    SLOT(ICoreWebView2, get_Settings, 3),
    SLOT(ICoreWebView2, get_Source, 4),
    SLOT(ICoreWebView2, Navigate, 5),
    SLOT(ICoreWebView2, NavigateToString, 6),
    SLOT(ICoreWebView2, add_NavigationStarting, 7),
    SLOT(ICoreWebView2, remove_NavigationStarting, 8),
    SLOT(ICoreWebView2, add_ContentLoading, 9),
    SLOT(ICoreWebView2, remove_ContentLoading, 10),
    SLOT(ICoreWebView2, add_SourceChanged, 11),
    SLOT(ICoreWebView2, remove_SourceChanged, 12),
    SLOT(ICoreWebView2, add_HistoryChanged, 13),
    SLOT(ICoreWebView2, remove_HistoryChanged, 14),
    SLOT(ICoreWebView2, add_NavigationCompleted, 15),
    SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
    SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
    SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18),
    SLOT(ICoreWebView2, add_FrameNavigationCompleted, 19),
    SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 20),
    SLOT(ICoreWebView2, add_ScriptDialogOpening, 21),
    SLOT(ICoreWebView2, remove_ScriptDialogOpening, 22),
    SLOT(ICoreWebView2, add_PermissionRequested, 23),
    SLOT(ICoreWebView2, remove_PermissionRequested, 24),
    SLOT(ICoreWebView2, add_ProcessFailed, 25),
    SLOT(ICoreWebView2, remove_ProcessFailed, 26),
    SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
    SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
    SLOT(ICoreWebView2, ExecuteScript, 29),
    SLOT(ICoreWebView2, CapturePreview, 30),
    SLOT(ICoreWebView2, Reload, 31),
    SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
    SLOT(ICoreWebView2, PostWebMessageAsString, 33),
    SLOT(ICoreWebView2, add_WebMessageReceived, 34),
    SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
    SLOT(ICoreWebView2, CallDevToolsProtocolMethod, 36),
    SLOT(ICoreWebView2, get_BrowserProcessId, 37),
    SLOT(ICoreWebView2, get_CanGoBack, 38),
    SLOT(ICoreWebView2, get_CanGoForward, 39),
    SLOT(ICoreWebView2, GoBack, 40),
    SLOT(ICoreWebView2, GoForward, 41),
    SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42),
    SLOT(ICoreWebView2, Stop, 43),
    SLOT(ICoreWebView2, add_NewWindowRequested, 44),
    SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
    SLOT(ICoreWebView2, add_DocumentTitleChanged, 46),
    SLOT(ICoreWebView2, remove_DocumentTitleChanged, 47),
    SLOT(ICoreWebView2, get_DocumentTitle, 48),
    SLOT(ICoreWebView2, AddHostObjectToScript, 49),
    SLOT(ICoreWebView2, RemoveHostObjectFromScript, 50),
    SLOT(ICoreWebView2, OpenDevToolsWindow, 51),
    SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged, 52),
    SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged, 53),
    SLOT(ICoreWebView2, get_ContainsFullScreenElement, 54),
    SLOT(ICoreWebView2, add_WebResourceRequested, 55),
    SLOT(ICoreWebView2, remove_WebResourceRequested, 56),
    SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
    SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
    SLOT(ICoreWebView2, add_WindowCloseRequested, 59),
    SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
    SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3),
    SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
    SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled, 5),
    SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
    SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7),
    SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
    SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled, 9),
    SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
    SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
    SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
    SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 13),
    SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
    SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed, 15),
    SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
    SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled, 17),
    SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
    SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 19),
    SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
    SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
    SLOT(ICoreWebView2WebResourceRequest, put_Uri, 4),
    SLOT(ICoreWebView2WebResourceRequest, get_Method, 5),
    SLOT(ICoreWebView2WebResourceRequest, put_Method, 6),
    SLOT(ICoreWebView2WebResourceRequest, get_Content, 7),
    SLOT(ICoreWebView2WebResourceRequest, put_Content, 8),
    SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9),
    SLOT(ICoreWebView2WebResourceResponse, get_Content, 3),
    SLOT(ICoreWebView2WebResourceResponse, put_Content, 4),
    SLOT(ICoreWebView2WebResourceResponse, get_Headers, 5),
    SLOT(ICoreWebView2WebResourceResponse, get_StatusCode, 6),
    SLOT(ICoreWebView2WebResourceResponse, put_StatusCode, 7),
    SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase, 8),
    SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
    SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
    SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
    SLOT(ICoreWebView2Deferral, Complete, 3),
    // Not in the shared notes: cross-checked here against several public declarations.
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
    SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 8),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 9),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),
    SLOT(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, Invoke, 3),
    SLOT(ICoreWebView2CapturePreviewCompletedHandler, Invoke, 3),
};

// One interface id to check, kept as a name, the constant under test and its published text.
// Nothing is converted until the test runs, so filling the table does not depend on the constants
// having been initialised before it.
struct IidRow {
    const char* name;
    // A reference to the constant itself, not a copy, so the test reads the very object that other
    // code would pass as the id. It must outlive the table, as a constant at namespace scope does.
    const IID& actual;
    // Has to be in exactly the form text_of prints: lower-case hex, dashes, no braces. The
    // comparison is made on text, so an upper-case digit would fail even for the right id.
    const char* expected;
};

// The ids stand here as text, in the form they are published in, so that a row can be compared
// with its source by eye and a slip in splitting an id into its fields cannot be made the same way
// twice. The rows are written by hand and not drawn from the header: an interface newly declared
// there is checked once it has been given a row here, one in the slot table for each method, and a
// place in the static_assert below.
const IidRow kIids[] = {
    {"ICoreWebView2", IID_ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e"},
    {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
     IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
     "b99369f3-9b11-47b5-bc6f-8e7895fcea17"},
    {"ICoreWebView2Controller", IID_ICoreWebView2Controller,
     "4d00c0d1-9434-4eb6-8078-8697a560334f"},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
     "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"},
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
     "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"},
    {"ICoreWebView2Deferral", IID_ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0"},
    {"ICoreWebView2Environment", IID_ICoreWebView2Environment,
     "b96d755e-0319-4e92-a296-23436f46a1fc"},
    {"ICoreWebView2ExecuteScriptCompletedHandler", IID_ICoreWebView2ExecuteScriptCompletedHandler,
     "49511172-cc67-4bca-9923-137112f4c4cc"},
    {"ICoreWebView2HttpRequestHeaders", IID_ICoreWebView2HttpRequestHeaders,
     "e86cac0e-5523-465c-b536-8fb9fc8c8c60"},
    {"ICoreWebView2HttpResponseHeaders", IID_ICoreWebView2HttpResponseHeaders,
     "03c5ff5a-9b45-4a88-881c-89a9f328619c"},
    {"ICoreWebView2NavigationCompletedEventArgs", IID_ICoreWebView2NavigationCompletedEventArgs,
     "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1"},
    {"ICoreWebView2NavigationCompletedEventHandler",
     IID_ICoreWebView2NavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c"},
    {"ICoreWebView2NavigationStartingEventHandler", IID_ICoreWebView2NavigationStartingEventHandler,
     "9adbe429-f36d-432b-9ddc-f8881fbd76e3"},
    {"ICoreWebView2NewWindowRequestedEventHandler", IID_ICoreWebView2NewWindowRequestedEventHandler,
     "d4c185fe-c81c-4989-97af-2d3fa7ab5651"},
    {"ICoreWebView2ProcessFailedEventArgs", IID_ICoreWebView2ProcessFailedEventArgs,
     "8155a9a4-1474-4a86-8cae-151b0fa6b8ca"},
    {"ICoreWebView2ProcessFailedEventHandler", IID_ICoreWebView2ProcessFailedEventHandler,
     "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"},
    {"ICoreWebView2Settings", IID_ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00"},
    {"ICoreWebView2WebMessageReceivedEventArgs", IID_ICoreWebView2WebMessageReceivedEventArgs,
     "0f99a40c-e962-4207-9e92-e3d542eff849"},
    {"ICoreWebView2WebMessageReceivedEventHandler", IID_ICoreWebView2WebMessageReceivedEventHandler,
     "57213f19-00e6-49fa-8e07-898ea01ecbd2"},
    {"ICoreWebView2WebResourceRequest", IID_ICoreWebView2WebResourceRequest,
     "97055cd4-512c-4264-8b5f-e3f446cea6a5"},
    {"ICoreWebView2WebResourceRequestedEventArgs", IID_ICoreWebView2WebResourceRequestedEventArgs,
     "453e667f-12c7-49d4-be6d-ddbe7956f57a"},
    {"ICoreWebView2WebResourceRequestedEventHandler",
     IID_ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71"},
    {"ICoreWebView2WebResourceResponse", IID_ICoreWebView2WebResourceResponse,
     "aafcc94f-fa27-48fd-97df-830ef75aaec9"},
    // Not in the shared notes: cross-checked here against several public declarations.
    {"ICoreWebView2NavigationStartingEventArgs", IID_ICoreWebView2NavigationStartingEventArgs,
     "5b495469-e119-438a-9b18-7604f25f2e49"},
    {"ICoreWebView2NewWindowRequestedEventArgs", IID_ICoreWebView2NewWindowRequestedEventArgs,
     "34acb11c-fc37-4418-9132-f9c21d1eafb9"},
    {"ICoreWebView2CallDevToolsProtocolMethodCompletedHandler",
     IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
     "5c4889f0-5ef6-4c5a-952c-d8f1b92d0574"},
    {"ICoreWebView2CapturePreviewCompletedHandler", IID_ICoreWebView2CapturePreviewCompletedHandler,
     "697e05e9-3d8f-45fa-96f4-8ffe1ededaf5"},
};

// Writes an id in the usual 8-4-4-4-12 form. The first three groups are the three number fields;
// the fourth is the first two bytes of Data4 and the fifth its other six. For ICoreWebView2, Data1
// 0x76eceacb, Data2 0x0462 and Data3 0x4d94 give "76eceacb-0462-4d94", and the eight bytes then
// give "-ac83-423a6793775e".
std::string text_of(const IID& iid) {
    // Enough for 32 hex digits, four dashes and the closing zero, 37 in all. snprintf would cut
    // the text short rather than run past the end.
    char out[40];
    // The widths pad with zeros, without which Data2 of 0x0462 would print as "462" and match
    // nothing. %lx needs an unsigned long, and the cast supplies one whatever type the headers
    // give Data1; the shorter fields are promoted to int when passed.
    std::snprintf(out, sizeof(out), "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5],
                  iid.Data4[6], iid.Data4[7]);
    // Converted to a std::string here, which copies the characters out before the local buffer
    // goes away.
    return out;
}

// EXPECT and not ASSERT, so that one run lists each method that is out of place. The pattern of
// the failures tells a shift from a swap, which the first failure alone would not.
TEST(WebView2Declarations, EveryMethodSitsInItsPublishedSlot) {
    for (const auto& row : kSlots) EXPECT_EQ(row.actual, row.expected) << row.name;
}

TEST(WebView2Declarations, EveryInterfaceHasItsPublishedId) {
    // One side is a std::string, so this compares characters; with two plain char pointers it
    // would compare addresses. On a mismatch both ids are printed in readable form, which is why
    // the struct is turned into text at all.
    for (const auto& row : kIids) EXPECT_EQ(text_of(row.actual), row.expected) << row.name;
    // The rows above check the constants; this checks the step from an interface type to its
    // constant, which code asking for an interface by type depends on. ICoreWebView2 serves as the
    // sample.
    EXPECT_TRUE(IsEqualIID(iid_of<ICoreWebView2>(), IID_ICoreWebView2));
}

// One vtable pointer and nothing else: no data member and no destructor in the table.
template <class... I>
constexpr bool plain_interfaces() {
    // Three conditions for each type, joined by a fold, so one bad type makes the whole result
    // false. A data member would raise the size, from 8 to 16 for an added int with 8-byte
    // pointers. A virtual destructor would take vtable entries of its own and push later methods
    // down. Deriving from IUnknown is what puts its three methods in slots 0 to 2.
    return ((sizeof(I) == sizeof(void*) && !std::has_virtual_destructor_v<I> &&
             std::is_base_of_v<IUnknown, I>)&&...);
}
// These properties are known to the compiler, so a breach stops the build and needs no test run.
// The message cannot say which type is at fault, since the fold yields a single bool; shortening
// the list finds it.
static_assert(
    plain_interfaces<
        ICoreWebView2Environment, ICoreWebView2Controller, ICoreWebView2, ICoreWebView2Settings,
        ICoreWebView2WebResourceRequestedEventArgs, ICoreWebView2WebResourceRequest,
        ICoreWebView2WebResourceResponse, ICoreWebView2WebMessageReceivedEventArgs,
        ICoreWebView2NavigationStartingEventArgs, ICoreWebView2NavigationCompletedEventArgs,
        ICoreWebView2NewWindowRequestedEventArgs, ICoreWebView2ProcessFailedEventArgs,
        ICoreWebView2Deferral, ICoreWebView2HttpRequestHeaders, ICoreWebView2HttpResponseHeaders,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebMessageReceivedEventHandler,
        ICoreWebView2NavigationStartingEventHandler, ICoreWebView2NavigationCompletedEventHandler,
        ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2ProcessFailedEventHandler,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        ICoreWebView2ExecuteScriptCompletedHandler,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
        ICoreWebView2CapturePreviewCompletedHandler>());
// The event token is passed by value in one register.
static_assert(sizeof(EventRegistrationToken) == 8);

}  // namespace
