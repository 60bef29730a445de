// Collecting the play list from the sequence list's selection, on the real list control.
#include "engine/editor_engine.h"

#include "platform/ui/list_view.h"
#include "tests/support/qtest_main.h"

#include <QtTest>

#include <memory>
#include <vector>

// Fills a real list control with rows, selects some of them, runs collectSequences over it and
// compares the engine's play list and counters with the expected result. Each slot gets its lists
// from makeList and leaves the comparison to check. An expected list opens with a 0 that stands
// for no row, so the collected row indexes start at position 1 and the counters are one less than
// the vector's size.
class CollectSequencesTest : public QObject {
    Q_OBJECT

private:
    // A list of `rows` rows of which the given ones are selected, in the order given.
    std::unique_ptr<platform::ListView> makeList(int rows, const std::vector<int> &clicks)
    {
        auto list = std::make_unique<platform::ListView>();
        list->insertColumn(0, "Label", 125);
        list->insertColumn(1, "Seq", 35);
        for (int r = 0; r < rows; ++r)
            list->insertRow(r, QString("sequence %1").arg(r + 1));
        for (int r : clicks)
            list->setRowSelected(r, true);
        return list;
    }

    void check(EditorEngine &engine, const std::vector<std::int32_t> &entries)
    {
        QCOMPARE(engine.playList.entries, entries);
        // For {0, 1, 3, 4} n is 3, and for {0} it is 0. The callers must pass at least the leading
        // 0, because size() is unsigned and would wrap on an empty vector.
        const auto n = static_cast<std::int32_t>(entries.size() - 1);
        QCOMPARE(engine.sequencesToStart.load(), n);
        QCOMPARE(engine.soundTracksToStart.load(), n);
        QCOMPARE(engine.playListCount.load(), n);
    }

private slots:
    void nothingSelectedTakesEveryRow()
    {
        auto engine = std::make_unique<EditorEngine>();
        auto list = makeList(5, {});
        engine->collectSequences(list.get(), list->rowCount());
        check(*engine, {0, 0, 1, 2, 3, 4});
    }

    void selectionIsTakenInListOrderWhateverTheClickOrder()
    {
        const std::vector<std::vector<int>> clickOrders{{1, 3, 4}, {4, 1, 3}, {3, 4, 1}};
        for (const auto &clicks : clickOrders) {
            auto engine = std::make_unique<EditorEngine>();
            auto list = makeList(5, clicks);
            engine->collectSequences(list.get(), list->rowCount());
            check(*engine, {0, 1, 3, 4});
        }
    }

    void aNewCollectionReplacesThePrevious()
    {
        auto engine = std::make_unique<EditorEngine>();
        auto all = makeList(5, {});
        engine->collectSequences(all.get(), all->rowCount());
        auto one = makeList(5, {2});
        engine->collectSequences(one.get(), one->rowCount());
        check(*engine, {0, 2});
    }

    void emptyListGivesAnEmptySet()
    {
        auto engine = std::make_unique<EditorEngine>();
        // The counters start at 4 so that the zeros expected below can only come from
        // collectSequences having written them.
        engine->sequencesToStart = 4;
        engine->soundTracksToStart = 4;
        engine->playListCount = 4;
        auto list = makeList(0, {});
        engine->collectSequences(list.get(), list->rowCount());
        check(*engine, {0});
    }
};

TVR_QTEST_MAIN(CollectSequencesTest)
#include "collect_sequences_test.moc"
