// Interface queries: the identity asked for comes from the type, and the two forms differ only in
// how they fail.
#include "ideapi/Query.h"

#include <gtest/gtest.h>

namespace {

// An object that answers every query in one way and notes what it was asked for.
struct Answering : IUnknown {
    enum class Mode { Refuse, AnswerNothing, AnswerItself } mode = Mode::AnswerItself;
    IID asked = IID_NULL;
    LONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        asked = riid;
        *out = nullptr;
        if (mode == Mode::Refuse) return E_NOINTERFACE;
        if (mode == Mode::AnswerItself) *out = static_cast<IUnknown*>(this), ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// The HRESULT Query fails with, or S_OK when it answers.
template <typename T> HRESULT QueryFailure(IUnknown* object) {
    try {
        return Query<T>(object) ? S_OK : E_UNEXPECTED;
    } catch (const brimlore::InterfaceCastError& e) {
        return e.Result();
    }
}

} // namespace

TEST(Query, AsksForTheTypesFirstIdentityAndFailsByItsForm) {
    using Mode = Answering::Mode;
    struct Case {
        Mode mode;
        HRESULT queryFails; // S_OK: Query answers
    } cases[] = {
        {Mode::AnswerItself, S_OK},
        {Mode::Refuse, E_NOINTERFACE},
        {Mode::AnswerNothing, E_NOINTERFACE}, // an empty answer counts as a refusal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Answering object;
        object.mode = c.mode;
        // A source editor is also an editor: the query asks for the source editor.
        EXPECT_EQ(QueryFailure<IOTASourceEditor>(&object), c.queryFails);
        EXPECT_TRUE(IsEqualIID(object.asked, IID_IOTASourceEditor));

        object.asked = IID_NULL;
        EXPECT_EQ(static_cast<bool>(TryQuery<IOTAModuleServices>(&object)), c.queryFails == S_OK);
        EXPECT_TRUE(IsEqualIID(object.asked, IID_IOTAModuleServices));
        EXPECT_EQ(object.refs, 1); // every answer released again
    }

    EXPECT_EQ(QueryFailure<IOTAModuleServices>(nullptr), E_POINTER);
    EXPECT_FALSE(TryQuery<IOTAModuleServices>(static_cast<IUnknown*>(nullptr)));
    EXPECT_FALSE(TryQuery<IOTAModuleServices>(ComPtr<IUnknown>()));
}
