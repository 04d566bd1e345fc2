// Wavetable tools of the Synthesis tab's oscillator panel.
#include "gui/instruments/wt_panel.hpp"

#include "core/audio/wavetable/wt_import.hpp"
#include "core/audio/wavetable/wt_mip.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/store/store.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace sv::gui {
namespace {

// The store key holds "2d" or "3d", and it is shared by every WtTools panel, so the view choice
// applies to all oscillators.
constexpr const char* VIEW_KEY = "wtView";

// A message for the panel that replaces this one: saving or deleting a table rebuilds the module
// column, and the message must outlive the widgets that showed it.
std::map<int, QString>& carried() {
    // Messages are kept by oscillator index, at most one each. The next panel built for the same
    // oscillator shows its message and erases it, so each message is shown once.
    static std::map<int, QString> s;
    return s;
}

QString quoted(const std::string& name) {
    return QStringLiteral("\u201c") + QString::fromStdString(name) + QStringLiteral("\u201d");
}

} // namespace

WtFrameView::WtFrameView(QWidget* parent) : QWidget(parent) {
    setObjectName("svDrawing");
    setMinimumHeight(100);
}

void WtFrameView::setTable(const std::string& table, double pos, bool threeD) {
    // The follow timer calls this every 100 ms, so an update that changes nothing returns without
    // a repaint.
    if (table == table_ && pos == pos_ && threeD == threeD_) return;
    table_ = table;
    pos_ = pos;
    threeD_ = threeD;
    update();
}

void WtFrameView::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), tc(Tok::panel2));
    if (table_.empty()) return;
    const auto mip = wtMip(table_);
    const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
    // The position 0 to 1 is rounded to the nearest frame and clamped. With 16 frames, 0.5 gives
    // lround(7.5), which is 8.
    const int cur = std::clamp(static_cast<int>(std::lround(pos_ * (WT_FRAMES - 1))), 0, WT_FRAMES - 1);
    auto wave = [&](int k, QRectF box) {
        QPainterPath path;
        const float* f = mip->frame(0, k);
        // One point is taken every 16 samples. n runs up to WT_SIZE itself, and n % WT_SIZE turns
        // that last point into sample 0, so the drawn cycle closes on itself.
        constexpr int STEP = 16;
        for (int n = 0; n <= WT_SIZE; n += STEP) {
            const double x = box.left() + box.width() * n / WT_SIZE;
            // A sample of 0.9 reaches the box edge, since it fills half the box height above or
            // below the centre line.
            const double y = box.center().y() - box.height() / 2 * f[n % WT_SIZE] / 0.9;
            if (n == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        return path;
    };
    if (!threeD_) {
        g.setPen(QPen(tc(Tok::line), 1, Qt::DashLine));
        g.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        g.setPen(QPen(tc(Tok::accent), 2));
        g.drawPath(wave(cur, r));
        return;
    }
    // 3D: frame 0 at the front bottom-left, later frames up and to the right.
    const double dx = r.width() * 0.3 / (WT_FRAMES - 1), dy = r.height() * 0.45 / (WT_FRAMES - 1);
    // The base box covers 70% of the width and 55% of the height at the bottom. Frame k moves dx·k
    // right and dy·k up, so the last frame reaches the top-right corner, because 0.7 + 0.3 and
    // 0.55 + 0.45 both make the full size.
    const QRectF base(r.left(), r.top() + r.height() * 0.45, r.width() * 0.7, r.height() * 0.55);
    // Frames are drawn from the last to the first, so frame 0, at the front, is painted over the
    // others. The current frame is opaque, in the accent colour and 2 px wide.
    for (int k = WT_FRAMES - 1; k >= 0; --k) {
        QColor c = k == cur ? tc(Tok::accent) : tc(Tok::muted);
        c.setAlphaF(k == cur ? 1.0 : 0.55);
        g.setPen(QPen(c, k == cur ? 2 : 1));
        g.drawPath(wave(k, base.translated(dx * k, -dy * k)));
    }
}

WtCanvas::WtCanvas(const WtDrawing& start, QWidget* parent) : QWidget(parent), pts_(start) {
    setObjectName("svDrawing");
    setMinimumSize(110, 64);
    setCursor(Qt::CrossCursor);
}

void WtCanvas::setPoints(const WtDrawing& p) {
    pts_ = p;
    update();
}

void WtCanvas::drawLine(QPointF from, QPointF to) {
    // x maps to one of WT_DRAW_POINTS columns and y maps top to +1 and bottom to −1; both are
    // clamped for drags outside the widget, and max(1, …) avoids a division by zero at size 0.
    auto index = [&](QPointF p) {
        return std::clamp(static_cast<int>(p.x() / std::max(1, width()) * WT_DRAW_POINTS), 0,
                          WT_DRAW_POINTS - 1);
    };
    auto value = [&](QPointF p) { return std::clamp(1 - 2 * p.y() / std::max(1, height()), -1.0, 1.0); };
    const int i0 = index(from), i1 = index(to);
    const double v0 = value(from), v1 = value(to);
    const int lo = std::min(i0, i1), hi = std::max(i0, i1);
    // Every column between the two ends is filled by straight-line interpolation, so a fast drag
    // leaves no gaps. t is measured from i0, so right-to-left drags work; when both ends fall in
    // one column, t is 1 and v1 is used.
    for (int i = lo; i <= hi; ++i) {
        const double t = i1 == i0 ? 1 : static_cast<double>(i - i0) / (i1 - i0);
        pts_[static_cast<size_t>(i)] = static_cast<float>(v0 + (v1 - v0) * t);
    }
    update();
}

void WtCanvas::mousePressEvent(QMouseEvent* e) {
    // A press stores the point and draws it alone, so a simple click also sets a value.
    last_ = e->position();
    drawLine(*last_, *last_);
}

void WtCanvas::mouseMoveEvent(QMouseEvent* e) {
    // The line is drawn only while the left button is held. value_or covers a move with no earlier
    // press.
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPointF p = e->position();
    drawLine(last_.value_or(p), p);
    last_ = p;
}

void WtCanvas::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.fillRect(rect(), tc(Tok::panel2));
    g.setPen(QPen(tc(Tok::line), 1, Qt::DashLine));
    g.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    QPainterPath path;
    for (int i = 0; i < WT_DRAW_POINTS; ++i) {
        // Each point is drawn at the centre of its column, and a value of +1 maps to the top edge.
        const double x = (i + 0.5) * width() / WT_DRAW_POINTS;
        const double y = (1 - pts_[static_cast<size_t>(i)]) / 2 * height();
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    g.setPen(QPen(tc(Tok::accent), 2));
    g.drawPath(path);
}

WtTools::WtTools(Store& store, Library& lib, PatchController& pc, int osc,
                 std::function<void(const std::string&)> structural, QWidget* parent)
    : QWidget(parent), store_(store), lib_(lib), pc_(pc), osc_(osc), structural_(std::move(structural)) {
    // pickFile is a member that importWav calls, so it can be replaced; an empty result counts as
    // a cancel.
    pickFile = [this] {
        return QFileDialog::getOpenFileName(this, tx("Import WAV"), {},
                                            tx("Audio files") + " (*.wav *.aif *.aiff *.flac *.ogg *.mp3)");
    };
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    const Osc& o = pc_.patch().osc[static_cast<size_t>(osc_)];
    const bool threeD = store_.get(VIEW_KEY, "2d") == "3d";
    frames_ = new WtFrameView(this);
    frames_->setTable(o.wt, o.pos, threeD);
    col->addWidget(frames_);

    auto* row = new QWidget(this);
    auto* rl = new QGridLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(4);
    // The button is labelled with the view it switches to, not the one now shown.
    view_ = button(threeD ? "2D view" : "3D view", row);
    import_ = button("Import WAV", row);
    draw_ = button("Draw", row);
    resample_ = button("Resample patch", row);
    setTip(resample_, "Render the current patch into a new table");
    // Two by two: the panel is too narrow for the four in one row.
    int at = 0;
    for (QPushButton* b : {view_, import_, draw_, resample_}) {
        rl->addWidget(b, at / 2, at % 2);
        ++at;
    }
    col->addWidget(row);
    // Only tables with WT_USER_PREFIX get a Delete button; deleteTable checks the prefix again
    // before deleting.
    if (o.wt.starts_with(WT_USER_PREFIX)) {
        del_ = button("Delete table", this);
        col->addWidget(del_, 0, Qt::AlignLeft);
        connect(del_, &QPushButton::clicked, this, [this] { deleteTable(); });
    }

    box_ = new QWidget(this);
    auto* bl = new QVBoxLayout(box_);
    bl->setContentsMargins(0, 4, 0, 0);
    auto* canvases = new QHBoxLayout;
    start_ = new WtCanvas(drawStartShape(), box_);
    end_ = new WtCanvas(drawEndShape(), box_);
    for (auto [canvas, title] : {std::pair{start_, "Start"}, std::pair{end_, "End"}}) {
        auto* c = new QVBoxLayout;
        c->addWidget(label(title, box_));
        c->addWidget(canvas);
        c->addWidget(shapeRow(canvas));
        canvases->addLayout(c, 1);
    }
    bl->addLayout(canvases);
    auto* saveRow = new QHBoxLayout;
    name_ = new QLineEdit(box_);
    setPlaceholder(name_, "Table name");
    name_->setMaxLength(30);
    save_ = button("Save table", box_);
    saveRow->addWidget(name_, 1);
    saveRow->addWidget(save_);
    bl->addLayout(saveRow);
    auto* hint = label("Position morphs from start to end.", box_);
    hint->setObjectName("svNote");
    bl->addWidget(hint);
    // The drawing box starts hidden, and the Draw button toggles it.
    box_->hide();
    col->addWidget(box_);

    status_ = new QLabel(this);
    status_->setObjectName("svNote");
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    status_->hide();
    col->addWidget(status_);
    // A message saved by the panel this one replaces is shown here once and then erased.
    if (auto it = carried().find(osc_); it != carried().end()) {
        status_->setText(it->second);
        status_->show();
        carried().erase(it);
    }

    // The position slider and the mod matrix move the frame on show.
    auto* follow = new QTimer(this);
    // The timer updates the view only while the panel is visible, so position changes from the
    // slider or the mod matrix show within about 100 ms.
    follow->setInterval(100);
    connect(follow, &QTimer::timeout, this, [this] {
        if (!isVisible()) return;
        const Osc& cur = pc_.patch().osc[static_cast<size_t>(osc_)];
        frames_->setTable(cur.wt, cur.pos, store_.get(VIEW_KEY, "2d") == "3d");
    });
    follow->start();
    // poll_ runs only while a resample is in progress; startResample starts it and finishResample
    // stops it.
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, [this] { pollResample(); });
    connect(view_, &QPushButton::clicked, this, [this] {
        // The view choice is flipped in the store and the frames are redrawn at once, without
        // waiting for the follow timer.
        const bool to3d = store_.get(VIEW_KEY, "2d") != "3d";
        store_.set(VIEW_KEY, to3d ? "3d" : "2d");
        setText(view_, to3d ? "2D view" : "3D view");
        const Osc& cur = pc_.patch().osc[static_cast<size_t>(osc_)];
        frames_->setTable(cur.wt, cur.pos, to3d);
    });
    connect(import_, &QPushButton::clicked, this, [this] { importWav(); });
    connect(draw_, &QPushButton::clicked, this, [this] { box_->setVisible(!box_->isVisible()); });
    connect(resample_, &QPushButton::clicked, this, [this] { startResample(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveDrawn(); });
}

WtTools::~WtTools() {
    // The worker writes into job_, which is destroyed after this body runs, so the thread is
    // joined first.
    if (worker_ && worker_->joinable()) worker_->join();
}

QWidget* WtTools::shapeRow(WtCanvas* canvas) {
    auto* w = new QWidget(box_);
    auto* l = new QGridLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    int at = 0;
    for (const char* shape : {"Sine", "Saw", "Square", "Tri", "Smooth"}) {
        auto* b = button(shape, w);
        connect(b, &QPushButton::clicked, this,
                [canvas, shape] { canvas->setPoints(drawShape(shape, canvas->points())); });
        l->addWidget(b, at / 2, at % 2);
        ++at;
    }
    return w;
}

void WtTools::useTable(const std::string& name) {
    // The oscillator is switched on, set to wavetable mode and pointed at the user table. The
    // structural callback gets a path such as "osc.1.wt" for oscillator 1.
    Osc& o = pc_.edit().osc[static_cast<size_t>(osc_)];
    o.on = true;
    o.wave = "wt";
    o.wt = std::string(WT_USER_PREFIX) + name;
    pc_.patchChanged();
    if (structural_) structural_("osc." + std::to_string(osc_) + ".wt");
}

void WtTools::importWav() {
    const QString path = pickFile ? pickFile() : QString();
    if (path.isEmpty()) return;
    const WtImport r = importWtFile(path.toStdString());
    status_->show();
    if (!r.ok) {
        status_->setText(QString::fromStdString(r.message));
        return;
    }
    // saveWT may store the table under a different name, so the first quoted import name in the
    // message is replaced with the saved name.
    const WtSaved s = saveWT(lib_, r.name, r.frames);
    if (!s.ok) {
        status_->setText(QString::fromStdString(s.message));
        return;
    }
    std::string msg = r.message;
    const std::string from = "\u201c" + r.name + "\u201d", to = "\u201c" + s.name + "\u201d";
    if (auto at = msg.find(from); at != std::string::npos) msg.replace(at, from.size(), to);
    const QString text = QString::fromStdString(msg);
    status_->setText(text);
    // The message is stored before useTable, because the structural callback can rebuild the
    // module column and destroy this panel.
    carried()[osc_] = text;
    useTable(s.name);
}

void WtTools::saveDrawn() {
    // A blank name, after trimming, is saved as "Drawn".
    const std::string typed = name_->text().trimmed().toStdString();
    const WtSaved s =
        saveWT(lib_, typed.empty() ? "Drawn" : typed, drawnTable(start_->points(), end_->points()));
    status_->show();
    if (!s.ok) {
        status_->setText(QString::fromStdString(s.message));
        return;
    }
    const QString text =
        tx("Saved ") + quoted(s.name) + tx(": 16 frames morphing from your start shape to your end shape.");
    status_->setText(text);
    carried()[osc_] = text;
    useTable(s.name);
}

void WtTools::startResample() {
    // Only one resample runs at a time; worker_ stays set until finishResample joins it.
    if (worker_) return;
    job_ = std::make_unique<Resample>();
    // The job gets its own patch and name, so the worker thread never touches pc_.
    job_->patch = pc_.patch();
    job_->patchName = pc_.name();
    status_->show();
    status_->setText(tx("Rendering the current patch\u2026"));
    resample_->setEnabled(false);
    Resample* j = job_.get();
    // The thread keeps only the raw job pointer; job_ keeps the job alive until finishResample
    // joins the thread and takes it back.
    worker_ = std::make_unique<std::thread>([j] {
        j->result = resampleTable(j->patch);
        j->finished = true;
    });
    poll_->start();
}

void WtTools::pollResample() {
    // The GUI thread polls every 50 ms and finishes the job once the worker has set finished.
    if (!job_ || !job_->finished) return;
    finishResample();
}

void WtTools::finishResample() {
    if (!worker_) return;
    if (worker_->joinable()) worker_->join();
    worker_.reset();
    poll_->stop();
    // The job is moved out of job_, so job_ is empty when the next resample starts.
    std::unique_ptr<Resample> job = std::move(job_);
    resample_->setEnabled(true);
    if (!job->result) {
        status_->setText(QString::fromStdString("Resample failed: " + job->result.error()));
        return;
    }
    const WtResampled r = saveResampled(lib_, job->result.value(), job->patchName);
    if (!r.ok) {
        status_->setText(QString::fromStdString(r.message));
        return;
    }
    status_->setText(QString::fromStdString(r.message));
    carried()[osc_] = status_->text();
    useTable(r.name);
}

void WtTools::deleteTable() {
    const Osc& o = pc_.patch().osc[static_cast<size_t>(osc_)];
    if (!o.wt.starts_with(WT_USER_PREFIX)) return;
    // The library name is the part after WT_USER_PREFIX.
    const std::string name = o.wt.substr(WT_USER_PREFIX.size());
    const WtSaved r = deleteWT(lib_, name);
    status_->show();
    if (!r.ok) {
        status_->setText(QString::fromStdString(r.message));
        return;
    }
    // Once the table is deleted, the oscillator falls back to "Basic shapes" and the change is
    // announced before the rebuild.
    pc_.edit().osc[static_cast<size_t>(osc_)].wt = "Basic shapes";
    pc_.patchChanged();
    status_->setText(QString::fromStdString(r.message));
    carried()[osc_] = status_->text();
    if (structural_) structural_("osc." + std::to_string(osc_) + ".wt");
}

} // namespace sv::gui
