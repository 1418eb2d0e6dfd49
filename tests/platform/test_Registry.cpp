#include "TestSupport.h"

#include "Registry.h"

namespace {

// A key of this test process's own under the current user, removed again afterwards.
struct RegistryFixture : testing::Test {
    String path = L"Software\\TavrinTest-" + std::to_wstring(GetCurrentProcessId());
    ~RegistryFixture() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        TRegistry::SetValueWriter(nullptr);
    }
};

} // namespace

using Registry = RegistryFixture;

TEST_F(Registry, OpensWithoutCreatingWritesReadsAndDeletesStrings) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey(L"\\" + path, false));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    ASSERT_TRUE(reg.OpenKey(L"\\" + path, true));
    EXPECT_EQ(reg.ReadString(L"v"), L"");
    EXPECT_FALSE(reg.ValueExists(L"v"));
    reg.WriteString(L"v", L"\"C:\\Path With Spaces\\Tavrin.exe\"");
    reg.WriteString(L"v", L"second");
    EXPECT_EQ(reg.ReadString(L"v"), L"second");

    // What the system holds: one REG_SZ with its terminator.
    wchar_t data[64] = L"";
    DWORD type = 0, size = sizeof(data);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"v", RRF_RT_ANY, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(data, L"second");

    EXPECT_EQ(reg.DeleteValue(L"v"), ERROR_SUCCESS);
    EXPECT_EQ(reg.DeleteValue(L"v"), ERROR_FILE_NOT_FOUND); // already gone
    EXPECT_FALSE(reg.ValueExists(L"v"));

    // Relative to the open key, then absolute again.
    ASSERT_TRUE(reg.OpenKey(L"Sub", true));
    reg.WriteString(L"w", L"below");
    ASSERT_TRUE(reg.OpenKey(L"\\" + path + L"\\Sub", false));
    EXPECT_EQ(reg.ReadString(L"w"), L"below");
}

TEST_F(Registry, AValueThatIsNotTextRaisesOnReading) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 5;
    RegSetValueExW(key, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(key);
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(L"\\" + path, false));
    EXPECT_THROW(reg.ReadString(L"n"), Exception);
}

TEST_F(Registry, ARefusedWriteRaises) {
    {
        TRegistry setup;
        ASSERT_TRUE(setup.OpenKey(L"\\" + path, true));
    }
    // Opened for reading only, the system itself refuses the write.
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly(L"\\" + path));
    EXPECT_THROW(reader.WriteString(L"v", L"x"), Exception);

    // The seam refuses it the way a locked-down Run key would.
    TRegistry::SetValueWriter([](HKEY, const wchar_t*, DWORD, const BYTE*, DWORD) {
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    });
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey(L"\\" + path, false));
    try {
        writer.WriteString(L"v", L"x");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), L"Failed to set data for 'v'");
    }
    EXPECT_FALSE(writer.ValueExists(L"v"));
}
