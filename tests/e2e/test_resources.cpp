// The built Tavrin.exe carries its icon, version information and manifest.
#include "TestSupport.h"

#include <filesystem>

namespace {

struct ImageModule {
    HMODULE handle =
        LoadLibraryExW((std::filesystem::path(ParamStr0()).parent_path() / L"Tavrin.exe").c_str(),
                       nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~ImageModule() {
        if (handle)
            FreeLibrary(handle);
    }
    std::string Resource(LPCWSTR name, LPCWSTR type) const {
        HRSRC info = FindResourceW(handle, name, type);
        if (!info)
            return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(handle, info)));
        return std::string(data, SizeofResource(handle, info));
    }
};

#pragma pack(push, 2)
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

} // namespace

TEST(TavrinResources, IconGroupHoldsThe16_32And48PixelClock) {
    ImageModule exe;
    ASSERT_NE(exe.handle, nullptr);
    const std::string group = exe.Resource(L"MAINICON", RT_GROUP_ICON);
    ASSERT_GE(group.size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(count, 3);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const IconDirEntry*>(group.data() + 6) + i;
        sizes.push_back(entry->width);
        EXPECT_EQ(entry->bitCount, 32);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
}

TEST(TavrinResources, VersionInformationIs1_0_0_86) {
    const String path =
        (std::filesystem::path(ParamStr0()).parent_path() / L"Tavrin.exe").wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(86, 0));
    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_STREQ(product, L"Tavrin");
}

TEST(TavrinResources, ManifestAsksForCommonControls6AndNamesTheSupportedWindows) {
    ImageModule exe;
    const std::string manifest = exe.Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    for (const char* needle :
         {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "level=\"asInvoker\"",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
}
