// Note-page benchmark in the real window (offscreen), on a notebook of 10,000
// generated records: MarkdownToHtml alone and opening a record into the
// rendered view (read, render, layout) for notes of 4 KiB, 100 KiB and 1 MiB;
// saving on leave of an unchanged and of a changed 100 KiB note beside the
// store's own update, and the view's listing that a save must not pay for.
// Each figure is printed beside its baseline measured in the same run.
//
//   bench_editor
#include "BenchHome.h"
#include "BenchNotebook.h"

#include "codec/CodecAdapters.h"
#include "settings/Settings.h"
#include "store/QuData.h"
#include "store/QuStoreView.h"
#include "store/SqlScripts.h"
#include "ui/note/QuMarkdownView.h"
#include "ui/window/MainForm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace quillo;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock span to fractional milliseconds; for example, 1,500,000 ns gives 1.5.
double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of runs.
template <typename Fn>
double BestMs(int runs, Fn&& fn)
{
    // Starts above any real timing, so the first run always replaces it. With runs of 0, the
    // result stays 1e300.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        // Each run is timed on its own and only the fastest is kept, so a run slowed by scheduling
        // does not count.
        fn();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}

// A Markdown note of about bytes bytes: headings, paragraphs in English and
// Chinese, lists, emphasis, code and links.
QString MakeNote(int bytes)
{
    QString note = QStringLiteral("# Benchmark note\n\n");
    int section = 0;
    // Measures the size in UTF-8 bytes, not QString characters, so the Chinese line counts at its
    // encoded size. Whole sections are added, so the note can go up to one section past bytes.
    while (note.toUtf8().size() < bytes) {
        ++section;
        note += QStringLiteral("## Section %1\n\n").arg(section);
        note += QStringLiteral("Some *emphasis*, some **strong text** and `inline code` with a "
                               "[link](https://example.org/%1) in a paragraph that runs on.\n"
                               "周末计划：去图书馆还书，下午和朋友在公园里野餐。\n\n").arg(section);
        note += QStringLiteral("- first item\n- second item with **bold**\n- third item\n\n");
        note += QStringLiteral("```\nint main() { return %1; }\n```\n\n").arg(section);
    }
    return note;
}

// Takes a listing and keeps nothing.
class NullView : public QuStoreView {
public:
    // Every override is empty, so LoadRecordList below is timed for the store's side alone, with
    // nothing collected.
    void ClearRecordItems() override {}
    void AddRecordItem(const QString&, const QString&, bool, bool, bool, const QString&, const QString&,
                       const QString&) override {}
    void AddNoTagsItem() override {}
    void AddTagItem(const QString&, const QString&) override {}
    void createRecordVersionItem(const QString&, int32_t) override {}
};

// The number of records imported. The three notes created below bring the notebook to kRecords +
// 3, as printed later.
constexpr int kRecords = 10000;

} // namespace

int main(int argc, char** argv)
{
    // The scratch home and everything in it is removed when home goes out of scope at the end of
    // main.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // Runs before QApplication exists, because the platform plugin and the home paths are taken
    // from the environment when the application starts.
    quillo::bench::UseScratchHome(home.path());
    QApplication app(argc, argv);
    EnsureDocumentsFolder();

    const QString path = GetDocumentPath(QStringLiteral("bench.qudbx"));
    {
        // Scoped so the connection and the QuData that created the notebook are gone before the
        // window opens the same file.
        db::Connection connection;
        db::Security security;
        QuData data(&connection, &security);
        if (!data.CreateDatabase(QString::fromUtf8(sql::kCreateScript), path, QString()))
            return 3;
    }
    // The UI state is read, given the new notebook as its path with the first-run flag off, and
    // written back. The window started below then opens this notebook, which IsOpen checks.
    QuUiState state;
    LoadSaveUiState(state, true);
    state.FirstRun = false;
    state.Path = path;
    LoadSaveUiState(state, false);

    TMainForm form;
    form.DisableLaunchTask();
    form.FormCreate();
    form.show();
    if (!form.Data().IsOpen())
        return 4;
    // Each failure has its own exit code: 2 no scratch home, 3 creation, 4 not open, 5 a note, 6
    // the import.
    if (!quillo::bench::ImportGeneratedRecords(form.Data(), QDir(home.path()).filePath(QStringLiteral("records.csv")),
                                               kRecords))
        return 6;
    std::printf("%d generated records in the notebook\n\n", kRecords);
    auto* rendered = form.Note().findChild<QuMarkdownView*>(QStringLiteral("WebBrowserMd"));
    auto* memo = form.Note().findChild<QPlainTextEdit*>(QStringLiteral("MemoDoc"));

    const struct {
        const char* name;
        int bytes;
    } sizes[] = {{"4 KiB", 4 * 1024}, {"100 KiB", 100 * 1024}, {"1 MiB", 1024 * 1024}};
    std::printf("Opening a note into the rendered view (best of 5, ms); the view's part is\n"
                "setting the page and laying it out, beside MarkdownToHtml alone\n");
    std::printf("%-8s %14s %12s %10s %8s %14s\n", "note", "MarkdownToHtml", "store read", "view",
                "ratio", "whole open");
    QString uuid100;
    // Each note size gets a new record of its own. The uuid used below is read from record after
    // CreateRecord returns.
    for (const auto& size : sizes) {
        QuRecord record;
        record.doc = MakeNote(size.bytes);
        if (form.Data().CreateRecord(record) != QuResultDone)
            return 5;
        if (size.bytes == 100 * 1024)
            uuid100 = record.uuid;
        form.ListRecords(quillo::QuViewAll, QString());
        // The baseline of the view column. The ratio prints view / markdown; for example, 6 ms
        // over 2 ms prints 3.0x.
        const double markdown = BestMs(5, [&] { (void)MarkdownToHtml(record.doc); });
        // Each run reads into a fresh record that carries only the uuid.
        const double read = BestMs(5, [&] {
            QuRecord copy;
            copy.uuid = record.uuid;
            form.Data().ReadRecord(copy);
        });
        // The page is built once, outside the timing, so the view column counts only ShowPage and
        // the layout.
        const QString page = form.Note().DocPage(record.doc);
        const double view = BestMs(5, [&] {
            rendered->ShowPage(page, Qt::white);
            (void)rendered->document()->documentLayout()->documentSize();
        });
        // The whole open takes in OpenRecord and whatever it queued, which processEvents runs
        // inside the timed span.
        const double open = BestMs(5, [&] {
            form.OpenRecord(record.uuid);
            // Layout of the whole page, as the view needs it to scroll.
            (void)rendered->document()->documentLayout()->documentSize();
            QApplication::processEvents();
        });
        std::printf("%-8s %14.2f %12.2f %10.2f %7.1fx %14.2f\n", size.name, markdown, read, view,
                    view / markdown, open);
        // Leaves the note page before the next size is opened.
        form.toolBackClick();
    }

    // Saving on leave of the 100 KiB note in the editor.
    form.OpenRecord(uuid100);
    // Puts the note in edit mode so AutoSave has an editor's text to save.
    form.Note().ButtonEditClick();
    // Nothing was typed, so these runs time AutoSave on an unchanged note.
    const double unchanged = BestMs(20, [&] { form.Note().AutoSave(); });
    double changed = 1e300;
    for (int i = 0; i < 5; ++i) {
        // Appends the run's number to the editing record's text, so each run has a change to save.
        // setPlainText stays outside the timed span.
        memo->setPlainText(form.Note().RecordEdit().doc + QString::number(i));
        const auto start = Clock::now();
        form.Note().AutoSave();
        changed = std::min(changed, Ms(Clock::now() - start));
    }
    // For the baseline, the same record is read directly. Each run appends 'x' so every
    // UpdateRecord writes a changed document. The ratio then prints changed / store; for example,
    // 30 ms over 20 ms prints 1.50.
    QuRecord direct;
    direct.uuid = uuid100;
    form.Data().ReadRecord(direct);
    const double store = BestMs(5, [&] {
        direct.doc += QLatin1Char('x');
        form.Data().UpdateRecord(direct);
    });
    NullView sink;
    // Timed on its own, so the figure shows what a save would cost if it relisted the view.
    const double listing = BestMs(5, [&] { form.Data().LoadRecordList(QuSearch{QuViewAll, {}}, &sink); });
    // kRecords + 3 counts the imported records plus the three notes created above.
    std::printf("\nSaving the 100 KiB note on leave, view All of %d records (ms)\n", kRecords + 3);
    std::printf("%-40s %10.4f\n", "AutoSave, unchanged (best of 20)", unchanged);
    std::printf("%-40s %10.2f\n", "AutoSave, changed (best of 5)", changed);
    std::printf("%-40s %10.2f  (baseline)\n", "QuData::UpdateRecord alone (best of 5)", store);
    std::printf("%-40s %10.2f x  (target: within 1.5 x)\n", "  ratio", changed / store);
    std::printf("%-40s %10.2f  (not part of a save)\n", "the view's listing alone (best of 5)", listing);
    form.close();
    return 0;
}
