/*
 * Lets the copies of a Reply share one State, so the first answer through one of them settles the
 * request.
 */
#include "sfu/reply.h"

namespace zelmor::sfu {

Reply::Reply(Handler handler)
    : _state(std::make_shared<State>())
{
    _state->handler = std::move(handler);
}

void Reply::resolve(const QJsonObject &data) const
{
    if (!_state || _state->settled)
        return;
    // Set before the handler runs, so an answer given from inside it returns at the check above.
    _state->settled = true;
    if (auto handler = std::move(_state->handler))
        handler(true, data, {});
}

void Reply::reject(const QString &error) const
{
    if (!_state || _state->settled)
        return;
    _state->settled = true;
    if (auto handler = std::move(_state->handler))
        handler(false, {}, error.isEmpty() ? QStringLiteral("rejected") : error);
}

} // namespace zelmor::sfu
