// The class factory template with a class whose construction fails: the one
// creation failure the real class meets only when memory runs out.
#include "common/ThreadErrorInfo.h"
#include "com/ClassFactory.h"
#include "com/ComServer.h"
#include <gtest/gtest.h>
#include <new>

// The DLL defines the module state; this program stands in for the DLL.
CServerModule g_Module;

namespace {

struct CTestClass;

class CFailingObject : public coclass<CTestClass, interface_wrapper<ISupportErrorInfo>>
{
public:
    CFailingObject() { throw std::bad_alloc(); }
};

struct Case
{
    IID iid;
    const wchar_t* pszSource;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << testing::PrintToString(std::wstring(c.pszSource));
}

class FailedCreation : public testing::TestWithParam<Case>
{};

TEST_P(FailedCreation, ReturnsTheTranslatedErrorAndLeavesTheCountAlone)
{
    class_factory<CFailingObject> factory;
    ClearThreadErrorInfo();
    void* p = reinterpret_cast<void*>(0x5A5A5A5A);

    EXPECT_EQ(E_FAIL, factory.CreateInstance(nullptr, GetParam().iid, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, g_Module.m_nLockCount);
    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"bad allocation", info->description);
    EXPECT_EQ(GetParam().pszSource, info->source);
    EXPECT_TRUE(IsEqualGUID(IID_IUnknown, info->guid));
    EXPECT_FALSE(info->bHasHelpFile);
}

INSTANTIATE_TEST_SUITE_P(
    ForTheRequestedInterface, FailedCreation,
    testing::Values(Case{IID_IUnknown,
                         L"ClassFactory.CreateInstance({00000000-0000-0000-c000-000000000046})"},
                    Case{IID_ISupportErrorInfo,
                         L"ClassFactory.CreateInstance({df0b3d60-548f-101b-8e65-08002b2bd119})"}),
    [](const testing::TestParamInfo<Case>& info) {
        return info.index == 0 ? "IUnknown" : "ISupportErrorInfo";
    });

}  // namespace
