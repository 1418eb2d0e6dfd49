// Owning wrappers for the Win32 handles the library creates, and its window classes.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <windows.h>

template <auto Release> struct HandleDeleter {
    template <class H> void operator()(H handle) const noexcept { Release(handle); }
};

// A unique_ptr over a handle type that is itself a pointer (HWND, HMENU, HFONT, HANDLE ...).
template <class H, auto Release>
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<H>, HandleDeleter<Release>>;

inline void DeleteGdiObject(HGDIOBJ object) noexcept {
    DeleteObject(object);
}
inline void CloseKernelHandle(HANDLE handle) noexcept {
    CloseHandle(handle);
}
inline void DestroyMenuHandle(HMENU menu) noexcept {
    DestroyMenu(menu);
}
inline void DestroyWindowHandle(HWND window) noexcept {
    DestroyWindow(window);
}

inline void DeleteMemoryDC(HDC dc) noexcept {
    DeleteDC(dc);
}
inline void ReleaseModule(HMODULE module) noexcept {
    FreeLibrary(module);
}
inline void DestroyIconHandle(HICON icon) noexcept {
    DestroyIcon(icon);
}
inline void UnhookHook(HHOOK hook) noexcept {
    UnhookWindowsHookEx(hook);
}

// Registers a window class of this module; callers keep the atom in a function-local static, so
// that each class is registered once. 0 when refused: creating a window of it then fails.
inline ATOM RegisterWindowClass(const wchar_t* name, WNDPROC proc, UINT style = 0,
                                HCURSOR cursor = nullptr) noexcept {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

using UniqueFont = UniqueHandle<HFONT, DeleteGdiObject>;
using UniqueBitmap = UniqueHandle<HBITMAP, DeleteGdiObject>;
using UniqueDC = UniqueHandle<HDC, DeleteMemoryDC>; // from CreateCompatibleDC
using UniqueBrush = UniqueHandle<HBRUSH, DeleteGdiObject>;
using UniqueKernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;
using UniqueMenu = UniqueHandle<HMENU, DestroyMenuHandle>;
using UniqueWindow = UniqueHandle<HWND, DestroyWindowHandle>;
using UniqueModule = UniqueHandle<HMODULE, ReleaseModule>;
using UniqueHook = UniqueHandle<HHOOK, UnhookHook>;

// The system folder, as "C:\Windows\System32" with no separator at the end; empty if unknown.
inline std::wstring SystemFolderPath() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// A system library, from the system folder only: a portable program runs from folders such as
// Downloads, where a planted DLL of the same name would otherwise be loaded first. Windows 7
// without its loader update refuses the search flag; the full path does the same there.
inline UniqueModule LoadSystemLibrary(const wchar_t* name) {
    if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return UniqueModule(module);
    if (GetLastError() != ERROR_INVALID_PARAMETER)
        return nullptr;
    const std::wstring folder = SystemFolderPath();
    if (folder.empty())
        return nullptr;
    const std::wstring path = folder + L"\\" + name;
    return UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

// A function of a loaded module by name, as the type it has; nullptr where this Windows lacks it.
template <class F> F ProcAddress(HMODULE module, const char* name) noexcept {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}
using UniqueIcon = UniqueHandle<HICON, DestroyIconHandle>;
