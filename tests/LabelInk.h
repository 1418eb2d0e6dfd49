// Where a label's caption ink ends, as the label draws itself and as the text draws whole.
#pragma once

#include "Forms.h"
#include "Handles.h"
#include "StdCtrls.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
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
