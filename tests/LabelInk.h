// Where a label's caption ink ends, as the label draws itself and as the text draws whole; and
// how far a window's text stands out from what it is drawn on.
#pragma once

#include "Forms.h"
#include "Graphics.h"
#include "Handles.h"
#include "StdCtrls.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The rightmost column of a picture that holds anything but its most common colour, or -1.
inline int RightmostInk(HDC dc, int width, int height) {
    std::map<COLORREF, int> counts;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ++counts[GetPixel(dc, x, y)];
    const COLORREF background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->first;
    for (int x = width - 1; x >= 0; --x)
        for (int y = 0; y < height; ++y)
            if (GetPixel(dc, x, y) != background)
                return x;
    return -1;
}

// Where the caption's ink ends as the label draws itself, and drawn on one line with its font.
inline std::pair<int, int> InkEnds(TLabel* label) {
    const HWND hwnd = label->Handle();
    const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    RECT client{};
    GetClientRect(hwnd, &client);
    const int width = client.right, height = client.bottom, room = width + 60;
    HDC screen = GetDC(nullptr);
    UniqueDC dc(CreateCompatibleDC(screen));
    UniqueBitmap picture(CreateCompatibleBitmap(screen, room, height));
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc.get(), picture.get());
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()),
                 PRF_CLIENT | PRF_ERASEBKGND);
    const int drawn = RightmostInk(dc.get(), width, height);
    RECT all{0, 0, room, height};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc.get(), font);
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(0, 0, 0));
    const String text = label->Caption();
    DrawTextW(dc.get(), text.c_str(), -1, &all, DT_SINGLELINE | DT_LEFT | DT_NOCLIP);
    const int whole = RightmostInk(dc.get(), room, height);
    SelectObject(dc.get(), old);
    return {drawn, whole};
}

// Every label of a form with a caption fits it: the width and height its font needs are within
// the window, and it draws all of the caption. The number of labels checked.
inline int ExpectWholeCaptions(TForm& form, const std::string& where) {
    int checked = 0;
    for (TComponent* component : form.Components()) {
        auto* label = dynamic_cast<TLabel*>(component);
        if (!label || label->Caption().empty())
            continue;
        ++checked;
        const std::string name = std::string(label->Name.begin(), label->Name.end()) + where;
        const String text = label->Caption();
        HDC dc = GetDC(label->Handle());
        const HGDIOBJ old = SelectObject(
            dc, reinterpret_cast<HFONT>(SendMessageW(label->Handle(), WM_GETFONT, 0, 0)));
        SIZE needed{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &needed);
        SelectObject(dc, old);
        ReleaseDC(label->Handle(), dc);
        EXPECT_LE(needed.cx, label->Width()) << name;
        EXPECT_GE(label->Height(), needed.cy) << name;
        const auto [drawn, whole] = InkEnds(label);
        EXPECT_GE(drawn, whole - 1) << name;
    }
    return checked;
}

// What a window paints of its client area (WM_PRINTCLIENT, its background too), pixel by pixel.
inline std::vector<COLORREF> ClientPixels(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0)
        return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    UniqueDC dc(CreateCompatibleDC(screen));
    UniqueBitmap picture(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!dc || !picture || !bits)
        return {};
    const HGDIOBJ old = SelectObject(dc.get(), picture.get());
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()),
                 PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    std::vector<COLORREF> pixels(static_cast<size_t>(width) * height);
    const auto* raw = static_cast<const std::uint32_t*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) // the DIB holds blue in the low byte
        pixels[i] = RGB((raw[i] >> 16) & 0xFF, (raw[i] >> 8) & 0xFF, raw[i] & 0xFF);
    SelectObject(dc.get(), old);
    return pixels;
}

// A window's text as drawn: the colours of the pixel its text changes most, painted with the
// text and painted without it, and their contrast ratio. The ratio is 0 where the text changes
// nothing: it is not drawn, or drawn in the colour it is drawn on.
struct TInk {
    double Ratio = 0;
    COLORREF Text = 0, Background = 0;
};

inline TInk InkOf(HWND hwnd) {
    wchar_t text[512] = L"";
    GetWindowTextW(hwnd, text, 512);
    // A button's picture moves when its caption goes: it is taken off meanwhile, so that only
    // the caption makes the difference.
    const auto picture = SendMessageW(hwnd, BM_GETIMAGE, IMAGE_BITMAP, 0);
    if (picture)
        SendMessageW(hwnd, BM_SETIMAGE, IMAGE_BITMAP, 0);
    const std::vector<COLORREF> with = ClientPixels(hwnd);
    // Straight to the window: a label's own caption setter would size it to nothing.
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    const std::vector<COLORREF> without = ClientPixels(hwnd);
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    if (picture)
        SendMessageW(hwnd, BM_SETIMAGE, IMAGE_BITMAP, picture);
    TInk ink;
    for (size_t i = 0; i < with.size() && i < without.size(); ++i)
        if (with[i] != without[i])
            if (const double ratio = ContrastRatio(with[i], without[i]); ratio > ink.Ratio)
                ink = {ratio, with[i], without[i]};
    return ink;
}
