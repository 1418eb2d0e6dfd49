// Where a label's caption ink ends, as the label draws itself and as the text draws whole.
#pragma once

#include "StdCtrls.h"
#include "Handles.h"

#include <algorithm>
#include <map>
#include <utility>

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
