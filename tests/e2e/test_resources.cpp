// The built Tavrin.exe and both release executables (the two zips' programs) carry the icon,
// version information and manifest, each built for its own processor.
#include "TestSupport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The release executables come from the environment, "i686 path|x86_64 path"
// (tests/CMakeLists.txt).
String ReleaseExe(size_t index) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetEnvironmentVariableW(L"TAVRIN_RELEASE_EXES", buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
    String list(buffer.data(), length < buffer.size() ? length : 0);
    for (size_t i = 0; i < index && !list.empty(); ++i) {
        const size_t bar = list.find(L'|');
        list = bar == String::npos ? String() : list.substr(bar + 1);
    }
    return list.substr(0, list.find(L'|'));
}

struct Build {
    const char* name;
    WORD machine;
    String (*path)();
};

const Build Builds[] = {
    {"ThisBuild", sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386,
     [] { return (std::filesystem::path(ParamStr0()).parent_path() / L"Tavrin.exe").wstring(); }},
    {"Release32", IMAGE_FILE_MACHINE_I386, [] { return ReleaseExe(0); }},
    {"Release64", IMAGE_FILE_MACHINE_AMD64, [] { return ReleaseExe(1); }},
};

// Names the build in gtest's messages.
void PrintTo(const Build& build, std::ostream* out) {
    *out << build.name;
}

struct ImageModule {
    // As a data file, not as an image: 32-bit Wine maps no 64-bit image into a 32-bit process.
    explicit ImageModule(const String& path)
        : handle(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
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
    HMODULE handle;
};

#pragma pack(push, 2)
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

class TavrinResources : public testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        path = GetParam().path();
        ASSERT_FALSE(path.empty()) << "TAVRIN_RELEASE_EXES names no " << GetParam().name;
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "missing: " << path;
    }
    String path;
};

} // namespace

TEST_P(TavrinResources, IsAWindowsProgramForItsProcessor) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> head(4096);
    DWORD read = 0;
    ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
    CloseHandle(file);
    ASSERT_GE(read, sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LE(static_cast<DWORD>(dos->e_lfanew) + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) +
                  sizeof(WORD) * 36,
              read);
    const char* nt = head.data() + dos->e_lfanew;
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(nt), static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    const auto* header = reinterpret_cast<const IMAGE_FILE_HEADER*>(nt + sizeof(DWORD));
    EXPECT_EQ(header->Machine, GetParam().machine);
    // The subsystem sits at the same offset in both optional headers: a GUI program, no console.
    const auto* optional = reinterpret_cast<const IMAGE_OPTIONAL_HEADER32*>(header + 1);
    EXPECT_EQ(optional->Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// Every size Windows asks for at 100 % to 200 % and Explorer's 256 px, each read back as an
// icon of its own size that shows the clock: an opaque round face, transparent corners.
TEST_P(TavrinResources, IconGroupHoldsTheClockAtEverySizeWindowsAsksFor) {
    ImageModule exe(path);
    ASSERT_NE(exe.handle, nullptr);
    const std::string group = exe.Resource(L"MAINICON", RT_GROUP_ICON);
    ASSERT_GE(group.size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(count, 8);
    ASSERT_GE(group.size(), 6u + count * sizeof(IconDirEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const IconDirEntry*>(group.data() + 6) + i;
        const int size = entry->width ? entry->width : 256;
        sizes.push_back(size);
        EXPECT_EQ(entry->bitCount, 32);
        std::string image = exe.Resource(MAKEINTRESOURCEW(entry->id), RT_ICON);
        ASSERT_EQ(image.size(), entry->bytes) << size;
        UniqueIcon icon(CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()),
                                                 static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                                 size, size, LR_DEFAULTCOLOR));
        ASSERT_TRUE(icon) << size;
        // Drawn on white: the face covers the middle, the corners stay white.
        HDC screen = GetDC(nullptr);
        UniqueDC dc(CreateCompatibleDC(screen));
        UniqueBitmap picture(CreateCompatibleBitmap(screen, size, size));
        ReleaseDC(nullptr, screen);
        const HGDIOBJ old = SelectObject(dc.get(), picture.get());
        RECT all{0, 0, size, size};
        FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ASSERT_TRUE(DrawIconEx(dc.get(), 0, 0, icon.get(), size, size, 0, nullptr, DI_NORMAL));
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        BITMAP bits{};
        GetObjectW(info.hbmColor, sizeof(bits), &bits);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        EXPECT_EQ(bits.bmWidth, size);
        EXPECT_EQ(bits.bmHeight, size);
        EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(255, 255, 255)) << size;
        EXPECT_EQ(GetPixel(dc.get(), size - 1, size - 1), RGB(255, 255, 255)) << size;
        // The dial's pale blue a quarter of the way in, below the hands.
        EXPECT_EQ(GetPixel(dc.get(), size / 2, size * 3 / 4), RGB(0xCF, 0xE6, 0xFA)) << size;
        SelectObject(dc.get(), old);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

TEST_P(TavrinResources, VersionInformationIs1_0_0_86) {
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

TEST_P(TavrinResources, ManifestAsksForCommonControls6AndNamesTheSupportedWindows) {
    ImageModule exe(path);
    ASSERT_NE(exe.handle, nullptr);
    const std::string manifest = exe.Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    for (const char* needle :
         {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "level=\"asInvoker\"",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
}

// Per-monitor v2, then per-monitor where Windows 10 lacks v2; older Windows read only dpiAware:
// per-monitor on 8.1, system aware on 7 and 8. Each element in the namespace that defines it,
// or Windows ignores it.
TEST_P(TavrinResources, ManifestDeclaresPerMonitorAwarenessWithItsFallbacks) {
    ImageModule exe(path);
    ASSERT_NE(exe.handle, nullptr);
    const std::string manifest = exe.Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    for (const char* needle :
         {"<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
          "PerMonitorV2, PerMonitor</dpiAwareness>",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm"
          "</dpiAware>"})
        EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
}

namespace {

// The libraries an executable imports, as its import directory names them, in lower case.
std::vector<std::string> ImportedLibraries(const String& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> names;
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    const char* nt = image.data() + dos->e_lfanew;
    const auto* file = reinterpret_cast<const IMAGE_FILE_HEADER*>(nt + sizeof(DWORD));
    const char* optional = reinterpret_cast<const char*>(file + 1);
    const bool wide = *reinterpret_cast<const WORD*>(optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    const IMAGE_DATA_DIRECTORY imports =
        wide ? reinterpret_cast<const IMAGE_OPTIONAL_HEADER64*>(optional)
                   ->DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]
             : reinterpret_cast<const IMAGE_OPTIONAL_HEADER32*>(optional)
                   ->DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* sections =
        reinterpret_cast<const IMAGE_SECTION_HEADER*>(optional + file->SizeOfOptionalHeader);
    // A virtual address as an offset into the file.
    const auto offset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < file->NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return image.size();
    };
    for (size_t at = offset(imports.VirtualAddress);
         at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image.size();
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + at);
        if (!entry->Name)
            break;
        const size_t name = offset(entry->Name);
        if (name >= image.size())
            break;
        std::string library(image.c_str() + name);
        for (char& c : library)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        names.push_back(library);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Only libraries that Windows always loads from its own folder (and the common controls, which
// the manifest redirects): anything else, and every call newer than Windows 7, is looked up at
// run time from the system folder, so that a DLL planted beside the program is never loaded.
TEST_P(TavrinResources, ImportsOnlyTheLibrariesWindowsLoadsFromItsOwnFolder) {
    EXPECT_EQ(ImportedLibraries(path),
              (std::vector<std::string>{"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll",
                                        "msvcrt.dll", "shell32.dll", "user32.dll"}));
}

INSTANTIATE_TEST_SUITE_P(Builds, TavrinResources, testing::ValuesIn(Builds),
                         [](const testing::TestParamInfo<Build>& info) { return info.param.name; });
