/*
 * Shows a message box or a file picker, waits for the user and turns the answer into plain values.
 * file_dialog creates the COM dialog, sets its options, filters and starting place, runs it, and
 * has item_path convert what was chosen into paths. Settings must be made before Show and results
 * read after it. A failure comes back as a message with the system's error text, while a cancelled
 * picker is a success that holds no value.
 */
#include "shell/win32/dialogs.h"

#include <shobjidl.h>

#include "shell/win32/run_key.h"
#include "shell/win32/window.h"

namespace kestran::shell::win32 {

namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
struct Com {
    // out() lets a call overwrite this pointer without releasing the old one, so a Com takes one
    // interface in its life; a loop needs a fresh Com each round.
    T* p = nullptr;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// The HRESULT is looked up like a system error code and printed as an unsigned decimal: E_FAIL,
// 0x80004005, ends in "(os error 2147500037)".
std::string com_error(const char* what, HRESULT hr) {
    return std::string(what) + ": " + system_error_text(static_cast<unsigned long>(hr));
}

Result<std::string> item_path(IShellItem* item) {
    wchar_t* path = nullptr;
    const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return fail(com_error("the chosen item has no file system path", hr));
    std::string out = narrow(path);
    ::CoTaskMemFree(path);
    return out;
}

void start_in(IFileDialog* dialog, const std::string& default_path, bool save) {
    if (default_path.empty()) return;
    std::wstring folder = widen(default_path);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    const bool is_folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Saving to C:\docs\a.txt when that is not an existing folder: the last slash is at index 7,
    // so a.txt becomes the suggested name and C:\docs the folder. A bare a.txt has no slash and
    // sets the name alone.
    if (save && !is_folder) {
        // A file name to suggest, perhaps with the folder it goes in.
        const auto slash = folder.find_last_of(L"\\/");
        dialog->SetFileName(folder.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str());
        if (slash == std::wstring::npos) return;
        folder.resize(slash);
    } else if (!is_folder) {
        return;
    }
    // A folder that cannot be resolved is no error; the dialog then opens wherever it would have
    // by itself.
    Com<IShellItem> item;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(item.out()))))
        dialog->SetFolder(item.p);
}

}  // namespace

bool message_box(HWND owner, const std::string& title, const std::string& text, bool with_cancel) {
    const UINT type = (with_cancel ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION);
    // Cancel and a failed call both give something other than IDOK, so both read as false.
    return ::MessageBoxW(owner, widen(text).c_str(), widen(title).c_str(), type) == IDOK;
}

Result<std::optional<std::vector<std::string>>> file_dialog(HWND owner,
                                                            const FileDialogSpec& spec) {
    const bool save = spec.kind == FileDialogKind::Save;
    Com<IFileDialog> dialog;
    HRESULT hr = save ? ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IFileDialog, reinterpret_cast<void**>(dialog.out()))
                      : ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IFileDialog, reinterpret_cast<void**>(dialog.out()));
    if (FAILED(hr)) return fail(com_error("cannot create the file dialog", hr));

    FILEOPENDIALOGOPTIONS options = 0;
    // Read first because SetOptions replaces the whole set; the dialog's own defaults would be
    // lost otherwise.
    dialog->GetOptions(&options);
    // Limits the choice to items with a file system path, which item_path asks for.
    options |= FOS_FORCEFILESYSTEM;
    if (spec.kind == FileDialogKind::OpenFolder) options |= FOS_PICKFOLDERS;
    if (spec.kind == FileDialogKind::Open && spec.multiple) options |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(options);
    if (!spec.title.empty()) dialog->SetTitle(widen(spec.title).c_str());

    // Kept alive until Show returns: the dialog holds the pointers.
    std::vector<std::wstring> names, patterns;
    std::vector<COMDLG_FILTERSPEC> filters;
    if (spec.kind != FileDialogKind::OpenFolder) {
        for (const FileFilter& filter : spec.filters) {
            // Extensions png and jpg give "*.png;*.jpg". A filter without extensions is skipped
            // before either push_back, which keeps names and patterns paired by index.
            std::wstring pattern;
            for (const std::string& extension : filter.extensions) {
                if (!pattern.empty()) pattern += L';';
                pattern += L"*." + widen(extension);
            }
            if (pattern.empty()) continue;
            names.push_back(widen(filter.name));
            patterns.push_back(std::move(pattern));
        }
        // A second pass, because growing the vectors can move their strings and invalidate a
        // c_str() taken earlier.
        for (std::size_t i = 0; i < names.size(); ++i)
            filters.push_back({names[i].c_str(), patterns[i].c_str()});
        if (!filters.empty())
            dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
    }
    start_in(dialog.p, spec.default_path, save);

    hr = dialog->Show(owner);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::vector<std::string>>();
    if (FAILED(hr)) return fail(com_error("the file dialog failed", hr));

    std::vector<std::string> paths;
    if (spec.kind == FileDialogKind::Open && spec.multiple) {
        Com<IFileOpenDialog> open;
        Com<IShellItemArray> items;
        if (FAILED(hr = dialog->QueryInterface(IID_PPV_ARGS(open.out()))) ||
            FAILED(hr = open->GetResults(items.out())))
            return fail(com_error("cannot read the chosen files", hr));
        DWORD count = 0;
        items->GetCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            Com<IShellItem> item;
            if (FAILED(hr = items->GetItemAt(i, item.out())))
                return fail(com_error("cannot read the chosen files", hr));
            auto path = item_path(item.p);
            // One item without a path fails the whole call instead of returning part of the
            // choice.
            if (!path) return fail(path.error());
            paths.push_back(std::move(*path));
        }
    } else {
        Com<IShellItem> item;
        if (FAILED(hr = dialog->GetResult(item.out())))
            return fail(com_error("cannot read the chosen item", hr));
        auto path = item_path(item.p);
        if (!path) return fail(path.error());
        paths.push_back(std::move(*path));
    }
    return std::optional<std::vector<std::string>>(std::move(paths));
}

}  // namespace kestran::shell::win32
