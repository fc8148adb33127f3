/*
 * Declares a state holder for choosing the server: two events go in, and one small state value
 * comes out. Both events run through onEvent, which calls the use cases handed over in the
 * constructor and reports progress through the state's kind. The use cases are held by shared
 * pointers, so forward declarations are enough here.
 */
#pragma once

#include "core/state/state_holder.h"

#include <QString>

#include <memory>
#include <variant>

namespace zelmor {

class GetActiveServerUseCase;
class SaveServerProfileUseCase;
class ValidateServerUseCase;
struct SwitchServerUseCase;

struct CheckActiveServerRequested
{
};
struct ValidateAndSaveServerRequested
{
    QString selector;
};
using ServerConfigEvent = std::variant<CheckActiveServerRequested, ValidateAndSaveServerRequested>;

struct ServerConfigState
{
    // `loading` comes first for either event; `configured` and `notConfigured` answer a check,
    // `validatedAndSaved` answers a save, and `error` can end both.
    enum class Kind { initial, loading, configured, notConfigured, validatedAndSaved, error };
    Kind kind = Kind::initial;
    QString message; // for the user, with `error`
    bool operator==(const ServerConfigState &) const = default;
};

// The sign-in page's server step: verify the typed server's bootstrap document and save it as
// the active server.
class ServerConfigBloc : public StateHolder<ServerConfigState, ServerConfigEvent>
{
    Q_OBJECT
public:
    ServerConfigBloc(std::shared_ptr<GetActiveServerUseCase> getActive, std::shared_ptr<SaveServerProfileUseCase> save,
        std::shared_ptr<SwitchServerUseCase> switchServer, std::shared_ptr<ValidateServerUseCase> validate);

protected:
    QCoro::Task<> onEvent(ServerConfigEvent event) override;

private:
    std::shared_ptr<GetActiveServerUseCase> _getActive;
    std::shared_ptr<SaveServerProfileUseCase> _save;
    std::shared_ptr<SwitchServerUseCase> _switchServer;
    std::shared_ptr<ValidateServerUseCase> _validate;
};

} // namespace zelmor
