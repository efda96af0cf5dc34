// The reader over a novel the harvest engine fetched from the demo site: it opens at the
// novel's beginning with the site's chapters, and a new reader, as after a restart of the
// program, takes up the kept chapter, line and font size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "library/reading_position.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/quiet_harvest_view.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"
#include "widgets/reader_window.h"

namespace lumora {
namespace {

TEST(ReaderOfADemoNovel, OpensAtTheBeginningAndKeepsThePositionForTheNextReader) {
    fixture::TemporaryDirectory dir;
    demo::DemoSite site;
    ASSERT_GT(site.start(0), 0);
    HarvestCounters counters;
    HarvestSettings settings;
    settings.category = site.profile().category(CategoryKind::finished, 0);
    HarvestContext run{site.profile(), LibraryLayout(gbk(dir.path())), settings, counters, {}};
    setUpLibrary(run.layout, run.profile);
    fixture::QuietHarvestView view;
    harvestCategory(run, view);

    const demo::NovelEntry& entry = site.catalogue().page(CategoryKind::finished, 0, 1)[0];
    const NovelPlace novel{
        CategoryKind::finished, settings.category.name, entry.title,
        run.layout.archive(CategoryKind::finished, settings.category.name, entry.title)};
    int line = 0;
    {
        auto* reader = new ReaderWindow(run.layout, novel);
        reader->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reader));
        auto* list = reader->findChild<QListWidget*>(QString::fromUtf8("章节列表"));
        // Every heading the site wrote, and a preface only when text stands before the first.
        EXPECT_GE(list->count(), demo::chapterCount(entry));
        EXPECT_LE(list->count(), demo::chapterCount(entry) + 1);
        EXPECT_EQ(reader->currentChapter(), 0);
        EXPECT_EQ(reader->topLine(), 0);
        const QString first = reader->findChild<QPlainTextEdit*>()->toPlainText();
        EXPECT_TRUE(first.startsWith(list->item(0)->text())) << first.left(40).toStdString();

        reader->findChild<QSpinBox*>()->setValue(20);
        reader->showChapter(2);
        reader->scrollToLine(6);
        line = reader->topLine();
        reader->close();
    }
    QApplication::processEvents();
    fixture::closeAllWindows();

    auto* again = new ReaderWindow(run.layout, novel);
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    EXPECT_EQ(again->currentChapter(), 2);
    EXPECT_EQ(again->topLine(), line);
    EXPECT_EQ(again->findChild<QSpinBox*>()->value(), 20);
    fixture::closeAllWindows();
}

}  // namespace
}  // namespace lumora
