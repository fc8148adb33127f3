#pragma once

#include "application/domain/repositories/update_repository.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "application/presentation/screens/entry/entry_screen_controller.h"

#include <QStringList>

namespace zelmor::testing {

// What the entry flow did, for the test to read and steer.
struct EntryFlowRecord
{
    QStringList routes;
    // The router's location the flow reads.
    QString location = QStringLiteral("/");
    // The stored sign-in's answer to "may it go on to the talk route".
    bool routable = false;
    QList<bool> cleared;
    int blocsMade = 0;
};

// Entry flow services on an update repository the test gives, writing into a record.
class FakeEntryFlowServices final : public EntryFlowServices
{
public:
    FakeEntryFlowServices(EntryFlowRecord &record, std::shared_ptr<UpdateRepository> repository)
        : _record(record)
        , _repository(std::move(repository))
    { }

    std::shared_ptr<UpdateBloc> makeUpdateBloc() override
    {
        ++_record.blocsMade;
        return std::make_shared<UpdateBloc>(std::make_shared<CheckVersionUseCase>(_repository),
            std::make_shared<GetAppSourcesUseCase>(_repository), std::make_shared<CheckMaintenanceUseCase>(_repository));
    }
    void go(const QString &routeName) override { _record.routes << routeName; }
    QString location() override { return _record.location; }
    bool hasRoutableSignedInAccount() override { return _record.routable; }
    void clearStaleSignIn(bool clearSecureSession) override { _record.cleared << clearSecureSession; }

private:
    EntryFlowRecord &_record;
    std::shared_ptr<UpdateRepository> _repository;
};

} // namespace zelmor::testing
