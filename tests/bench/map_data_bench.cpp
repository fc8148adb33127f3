// The members map's data on the UI thread: loading the shipped place list, searching it per
// keystroke, and reading a positions answer of 1 500 people.
#include "../support/coro_test.h"
#include "core/geo/place_gazetteer.h"
#include "core/map/map_positions_service.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace zelmor;

namespace {

// The place list is read on a worker and handed back through the event loop.
void loaded(PlaceGazetteer &gazetteer)
{
    static int argc = 1;
    static char name[] = "zelmor_app_bench";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    zelmor::testing::runUntilDone(gazetteer.ensureLoaded(), 60000);
}

void gazetteerLoad(benchmark::State &state)
{
    for (auto _ : state) {
        PlaceGazetteer gazetteer;
        loaded(gazetteer);
        benchmark::DoNotOptimize(gazetteer.size());
        state.counters["places"] = gazetteer.size();
    }
}
BENCHMARK(gazetteerLoad)->Unit(benchmark::kMillisecond);

// Every prefix of a few names, as they are typed.
void gazetteerKeystroke(benchmark::State &state)
{
    PlaceGazetteer gazetteer;
    loaded(gazetteer);
    state.counters["places"] = gazetteer.size();
    QStringList typed;
    for (const QString &word : { QStringLiteral("amsterdam"), QStringLiteral("sao paulo"), QStringLiteral("ice") })
        for (int length = 1; length <= word.size(); ++length)
            typed << word.left(length);
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gazetteer.search(typed[next]));
        next = (next + 1) % typed.size();
    }
}
BENCHMARK(gazetteerKeystroke)->Unit(benchmark::kMillisecond);

void positionsParse1500(benchmark::State &state)
{
    QVariantList people;
    for (int i = 0; i < 1500; ++i)
        people << QVariantMap { { "user_id", i }, { "name", QStringLiteral("Person %1").arg(i) }, { "lat", 52.0 + i * 1e-3 },
            { "lng", 5.0 }, { "online", i % 2 == 0 }, { "ptt", false }, { "place", "Utrecht" }, { "ago", "5 min ago" } };
    const QByteArray body = QJsonDocument::fromVariant(
        QVariantMap { { "data", QVariantMap { { "scopes", QVariantMap { { "branch", true } } }, { "branch", people } } } })
                                .toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const auto positions = readMapPositions(QJsonDocument::fromJson(body).toVariant());
        benchmark::DoNotOptimize(positions.branchPoints.size());
    }
}
BENCHMARK(positionsParse1500)->Unit(benchmark::kMillisecond);

} // namespace
