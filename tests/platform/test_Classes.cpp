#include "TestSupport.h"

namespace {
struct Probe : TComponent {
    Probe(TComponent* owner, std::vector<String>& log, const wchar_t* name)
        : TComponent(owner), FLog(log) {
        Name = name;
    }
    ~Probe() override { FLog.push_back(Name); }
    std::vector<String>& FLog;
};
} // namespace

TEST(Classes, OwnerKeepsCreationOrderAndFreesInReverse) {
    std::vector<String> freed;
    auto* owner = new Probe(nullptr, freed, L"owner");
    auto* a = new Probe(owner, freed, L"a");
    new Probe(owner, freed, L"b");
    new Probe(a, freed, L"a1");
    new Probe(owner, freed, L"c");
    ASSERT_EQ(owner->ComponentCount(), 3);
    EXPECT_EQ(owner->Components()[0], a);
    EXPECT_EQ(owner->FindComponent(L"B")->Name, L"b");
    delete owner;
    // The owner's own destructor runs first, then its components go, newest first.
    EXPECT_EQ(freed, (std::vector<String>{L"owner", L"c", L"b", L"a", L"a1"}));
}

TEST(Classes, FreeingAComponentTakesItOutOfItsOwner) {
    std::vector<String> freed;
    Probe owner(nullptr, freed, L"owner");
    auto* a = new Probe(&owner, freed, L"a");
    new Probe(&owner, freed, L"b");
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components()[0]->Name, L"b");
}

TEST(Classes, ExceptionCarriesItsMessageBothWays) {
    const Exception e(L"Unable to write to C:\\caf\u00e9.ini");
    EXPECT_EQ(e.Message(), L"Unable to write to C:\\caf\u00e9.ini");
    EXPECT_STREQ(e.what(), "Unable to write to C:\\caf\xc3\xa9.ini");
}
