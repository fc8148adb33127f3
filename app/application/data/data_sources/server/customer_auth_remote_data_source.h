/*
 * Declares the customer API client as an abstract interface plus the HTTP implementation behind
 * it. Callers hold the interface and await a task per request. The implementation combines an HTTP
 * client with stored preferences, a restriction store and a clock, and hands channel sync facts to
 * an optional own-account record. Text-keyed tables hold login, registration and admission work
 * per instance, so two data sources do not share them.
 */
#pragma once

#include "core/async/async.h"
#include "core/customer_contract/customer_bootstrap_config_model.h"
#include "core/customer_contract/customer_channel_models.h"
#include "core/customer_contract/customer_contract_models.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/moderation/active_restriction.h"
#include "core/network/http_types.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace zelmor {

// Forward declarations are enough here, because the header names these types only through a shared
// pointer and references.
class HttpClient;
class SharedPrefsStorageService;

// The customer API's account, configuration, channel and admission endpoints. Every failure
// is an AccountRepositoryException carrying a classification, except where noted.
class CustomerAuthRemoteDataSource
{
public:
    // Being inline, this constant can be defined in the header and is still one object across all
    // sources that include it.
    static inline const QString defaultRtcOperation = QStringLiteral("push_to_talk");

    virtual ~CustomerAuthRemoteDataSource();

    // Arguments are taken by value because a coroutine keeps its parameters in its own frame. A
    // reference could dangle while the request is suspended and the caller has moved on.
    virtual QCoro::Task<CustomerLoginResponseModel> login(CustomerDeviceDescriptorModel device, QString loginIdentifier, QString secret)
        = 0;
    virtual QCoro::Task<CustomerLoginResponseModel> guestLogin(CustomerDeviceDescriptorModel device) = 0;
    // False also when the server cannot be asked.
    virtual QCoro::Task<bool> loadGuestAccessAllowed() = 0;
    // Contact, display name and secret are all QString, so swapped arguments still compile. The
    // contact comes before the device here, unlike in login.
    virtual QCoro::Task<CustomerDeviceRegistrationResponseModel> submitDeviceRegistration(
        QString contact, CustomerDeviceDescriptorModel device, QString displayName, QString secret)
        = 0;
    // Takes no arguments, so an implementation has to work from the session it can already reach.
    virtual QCoro::Task<CustomerLoginResponseModel> refreshSession() = 0;
    virtual QCoro::Task<> logout() = 0;
    // `accessToken` may be blank: the request then carries the stored session's header.
    virtual QCoro::Task<CustomerBootstrapConfigModel> loadBootstrapConfig(QString accessToken) = 0;
    virtual QCoro::Task<CustomerChannelListResponseModel> listChannels() = 0;
    // Only a granted admission is returned; a refusal throws its classification.
    virtual QCoro::Task<RtcAdmissionResponseModel> requestRtcAdmission(QString channelId, QString operation) = 0;
    // Shorthand for the default operation. It is not virtual and forwards to the two-argument
    // form, so an implementation overrides one method and both calls behave alike.
    QCoro::Task<RtcAdmissionResponseModel> requestRtcAdmission(QString channelId)
    {
        return requestRtcAdmission(std::move(channelId), defaultRtcOperation);
    }
    // Never fails.
    virtual QCoro::Task<> reportConnectAction(QString actionCategory, QString actionOutcome,
        std::optional<QString> reasonCode = std::nullopt, std::optional<QString> deviceFingerprintHash = std::nullopt)
        = 0;
};

// The own-account record that the channel sync's "me" block feeds.
class OwnAccountFacts
{
public:
    virtual ~OwnAccountFacts();
    // A plain call rather than a task: `facts` is borrowed and need only live until it returns.
    virtual void heard(SharedPrefsStorageService &prefs, const QVariantMap &facts) = 0;
};

class CustomerAuthRemoteDataSourceImpl : public CustomerAuthRemoteDataSource
{
public:
    // `ownAccount` may be null: the channel sync then keeps its "me" block to itself.
    CustomerAuthRemoteDataSourceImpl(std::shared_ptr<HttpClient> client, SharedPrefsStorageService &prefs,
        std::shared_ptr<OwnAccountFacts> ownAccount = {}, ActiveRestrictionStore &restrictions = ActiveRestrictionStore::instance(),
        Clock &clock = Clock::instance());

    QCoro::Task<CustomerLoginResponseModel> login(CustomerDeviceDescriptorModel device, QString loginIdentifier, QString secret) override;
    QCoro::Task<CustomerLoginResponseModel> guestLogin(CustomerDeviceDescriptorModel device) override;
    QCoro::Task<bool> loadGuestAccessAllowed() override;
    QCoro::Task<CustomerDeviceRegistrationResponseModel> submitDeviceRegistration(
        QString contact, CustomerDeviceDescriptorModel device, QString displayName, QString secret) override;
    QCoro::Task<CustomerLoginResponseModel> refreshSession() override;
    QCoro::Task<> logout() override;
    QCoro::Task<CustomerBootstrapConfigModel> loadBootstrapConfig(QString accessToken) override;
    QCoro::Task<CustomerChannelListResponseModel> listChannels() override;
    using CustomerAuthRemoteDataSource::requestRtcAdmission;
    // The using-declaration above keeps the one-argument overload visible; without it this
    // override would hide that overload from callers holding the concrete type.
    QCoro::Task<RtcAdmissionResponseModel> requestRtcAdmission(QString channelId, QString operation) override;
    // Default arguments follow the static type of the caller's object, not the override. They must
    // match the interface, or the same call would send different values through the two types.
    QCoro::Task<> reportConnectAction(QString actionCategory, QString actionOutcome, std::optional<QString> reasonCode = std::nullopt,
        std::optional<QString> deviceFingerprintHash = std::nullopt) override;

private:
    QCoro::Task<HttpResponse> send(QString method, QString path, QVariant body, HttpOptions options);
    QCoro::Task<HttpResponse> send(QString method, QString path, QVariant body);
    QCoro::Task<CustomerLoginResponseModel> sendLogin(CustomerDeviceDescriptorModel device, QString loginIdentifier, QString secret);
    QCoro::Task<CustomerDeviceRegistrationResponseModel> sendRegistration(
        QString contact, CustomerDeviceDescriptorModel device, QString displayName, QString secret);
    QCoro::Task<RtcAdmissionResponseModel> sendAdmission(QString channelId, QString operation);
    QCoro::Task<QString> requiredSecureValue(QString key);
    // The optional result can express a missing value, which the plain QString of
    // requiredSecureValue cannot.
    QCoro::Task<std::optional<QString>> optionalSecureValue(QString key);
    QCoro::Task<CustomerDeviceDescriptorModel> storedDeviceDescriptor();
    std::optional<QString> storedPanelCode() const;
    // The map is taken by value so that it stays valid across suspensions.
    QCoro::Task<> applyChannelSyncSideEffects(QVariantMap answer);

    std::shared_ptr<HttpClient> _client;
    // Storage, restriction store and clock are held by reference, so they must outlive this object
    // and its unfinished tasks.
    SharedPrefsStorageService &_prefs;
    std::shared_ptr<OwnAccountFacts> _ownAccount;
    ActiveRestrictionStore &_restrictions;
    Clock &_clock;
    // The key is plain text, so it has to contain whatever makes two requests different; otherwise
    // they would meet in one entry.
    SingleFlightMap<QString, CustomerLoginResponseModel> _pendingLogins;
    SingleFlightMap<QString, CustomerDeviceRegistrationResponseModel> _pendingRegistrations;
    SingleFlightMap<QString, RtcAdmissionResponseModel> _pendingAdmissions;
};

} // namespace zelmor
