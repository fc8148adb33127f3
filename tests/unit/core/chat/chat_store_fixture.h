#pragma once

// The chat's process-wide stores under test: the preferences and a live feed in the service
// locator, an account signed in, and lists whose server answers the test sets.
#include "core/account_scope/customer_account_scope.h"
#include "core/di/service_locator.h"
#include "core/live_state/live_state_feed.h"

#include "channel_session_fakes.h"
#include "prefs_fixture.h"

#include <QJsonDocument>

namespace zelmor::testing {

inline QVariantMap jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant().toMap();
}

class ChatStoreFixture : public PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}));
        sl().registerSingleton<LiveStateFeed>(feed);
        signInAs(QStringLiteral("a"));
    }
    void TearDown() override { sl().reset(); }
    void signInAs(const QString &account)
    {
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs), account));
    }

    std::shared_ptr<RecordingLiveFeed> feed = std::make_shared<RecordingLiveFeed>();
};

// A list whose every request takes 200 ms and answers `answer` (none: no token or no good answer).
template <typename List> class AnsweredList final : public List
{
public:
    static constexpr qint64 answerMs = 200;
    explicit AnsweredList(Clock &clock)
        : List(clock)
        , _clock(clock)
    { }
    std::optional<QVariantMap> answer;
    int requests = 0;

protected:
    QCoro::Task<std::optional<QVariantMap>> fetch(std::shared_ptr<SharedPrefsStorageService>) override
    {
        ++requests;
        co_await _clock.delay(answerMs);
        // A copy: the member keeps its value for the next request.
        co_return decltype(answer)(answer);
    }

private:
    Clock &_clock;
};

} // namespace zelmor::testing
