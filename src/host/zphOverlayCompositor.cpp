#include "zphOverlayCompositor.h"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <set>

#include "host/gl/zphGLDraw.h"
#include "host/gl/zphGLProgram.h"
#include "host/gl/zphMatrix.h"
#include "host/shaders/zphShaders.h"

namespace {

// The widget's rectangle in its window's coordinates.
QRect inWindow(const QWidget *widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

// True when a child event is about a widget (not an effect, an animation or
// a layout, which come with fades).
bool aboutAWidget(QEvent *event) {
    return static_cast<QChildEvent *>(event)->child() && static_cast<QChildEvent *>(event)->child()->isWidgetType();
}

}  // namespace

zphOverlayCompositor::zphOverlayCompositor(QWidget *view, QWidget *own, std::function<void()> changed)
    : view(view), own(own), changed(std::move(changed)) {}

zphOverlayCompositor::~zphOverlayCompositor() {
    for (const QPointer<QWidget> &w : watched)
        if (w) w->removeEventFilter(this);
}

std::vector<QWidget *> zphOverlayCompositor::overlays() const {
    std::vector<QWidget *> list;
    for (const Overlay &o : overlays_)
        if (o.widget) list.push_back(o.widget);
    return list;
}

// ---- finding and watching ----

void zphOverlayCompositor::find() {
    searchNeeded = false;
    std::vector<QWidget *> found, watch;
    if (view && !view->isWindow()) {
        const QRect picture = inWindow(view);
        const auto consider = [&](QWidget *w, bool above) {
            if (w->isWindow() || w == own) return;
            watch.push_back(w);
            if (above && w->isVisible() && inWindow(w).intersects(picture)) found.push_back(w);
        };
        // The view's own children over the picture's holder, then up from
        // the view: each step's siblings, those after it stacked above it.
        // Bottom of the stack first.
        bool afterOwn = false;
        for (QObject *child : view->children())
            if (auto *w = qobject_cast<QWidget *>(child)) {
                consider(w, afterOwn);
                afterOwn = afterOwn || w == own;
            }
        for (QWidget *step = view; step && !step->isWindow(); step = step->parentWidget()) {
            watch.push_back(step);
            bool after = false;
            for (QObject *child : step->parentWidget()->children())
                if (auto *w = qobject_cast<QWidget *>(child)) {
                    if (w == step) after = true;
                    else consider(w, after);
                }
        }
        watch.push_back(view->window());
    }

    // Keep the textures of the overlays still found, and hear their effects.
    for (const QMetaObject::Connection &hook : hooks) QObject::disconnect(hook);
    hooks.clear();
    std::vector<Overlay> next;
    for (QWidget *w : found) {
        const auto it = std::find_if(overlays_.begin(), overlays_.end(), [w](const Overlay &o) { return o.widget == w; });
        if (it != overlays_.end()) {
            next.push_back(*it);
            it->texture = 0;
        } else {
            next.push_back(Overlay{w, 0, QSize(), true});
        }
        hookEffects(w, w);
        for (QWidget *child : w->findChildren<QWidget *>())
            if (!child->isWindow()) {
                watch.push_back(child);
                hookEffects(w, child);
            }
    }
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        for (Overlay &o : overlays_)
            if (o.texture) context->functions()->glDeleteTextures(1, &o.texture);
    overlays_ = std::move(next);

    // Filter what is watched now, and no longer what is not.
    const std::set<QWidget *> now(watch.begin(), watch.end());
    std::set<QWidget *> before;
    for (const QPointer<QWidget> &w : watched)
        if (w) {
            before.insert(w);
            if (!now.count(w)) w->removeEventFilter(this);
        }
    watched.clear();
    for (QWidget *w : now) {
        if (!before.count(w)) w->installEventFilter(this);
        watched.emplace_back(w);
    }
}

void zphOverlayCompositor::hookEffects(QWidget *overlay, QWidget *widget) {
    // A fade changes no widget event a window's painting can be trusted to
    // send (the region of a native window may not be painted at all): its
    // signals draw. The overlay's own fade is applied at the draw; another
    // widget's is rendered into the texture.
    QGraphicsEffect *effect = widget->graphicsEffect();
    if (!effect) return;
    const QPointer<QWidget> holder(overlay);
    const auto redraw = [this, holder](bool render) {
        if (!holder || rendering) return;
        for (Overlay &o : overlays_)
            if (o.widget == holder) o.dirty = o.dirty || render;
        if (changed) changed();
    };
    const bool ownFade = overlay == widget;
    hooks.push_back(QObject::connect(effect, &QGraphicsEffect::enabledChanged, this, [redraw] { redraw(true); }));
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(effect)) {
        hooks.push_back(QObject::connect(fade, &QGraphicsOpacityEffect::opacityChanged, this,
                                         [redraw, ownFade] { redraw(!ownFade); }));
        hooks.push_back(
            QObject::connect(fade, &QGraphicsOpacityEffect::opacityMaskChanged, this, [redraw] { redraw(true); }));
    }
}

zphOverlayCompositor::Role zphOverlayCompositor::roleOf(const QWidget *widget, Overlay **holder) {
    for (Overlay &o : overlays_) {
        if (!o.widget) continue;
        if (o.widget == widget || o.widget->isAncestorOf(widget)) {
            *holder = &o;
            return o.widget == widget ? Role::overlay : Role::inOverlay;
        }
    }
    if (!view) return Role::none;
    if (widget == view->window()) return Role::top;
    if (widget == view || widget->isAncestorOf(view)) return Role::line;
    const QWidget *parent = widget->parentWidget();
    if (!parent || (parent != view && !parent->isAncestorOf(view))) return Role::none;
    // A sibling of the line (or a child of the view): above or below it.
    const QWidget *step = parent == view ? own.data() : view.data();
    while (step && step->parentWidget() != parent) step = step->parentWidget();
    const QObjectList &children = parent->children();
    const auto at = std::find(children.begin(), children.end(), widget);
    const auto line = std::find(children.begin(), children.end(), step);
    return at > line ? Role::above : Role::below;
}

bool zphOverlayCompositor::eventFilter(QObject *watchedObject, QEvent *event) {
    // The compositor's own renders paint the overlays: not a change.
    if (rendering || !watchedObject->isWidgetType()) return false;
    const auto *widget = static_cast<QWidget *>(watchedObject);
    const QEvent::Type type = event->type();
    // A child gone may be half destroyed already, and so counts whatever it
    // was; in an overlay any child counts (an effect set on a widget).
    const bool children = (type == QEvent::ChildAdded && aboutAWidget(event)) || type == QEvent::ChildRemoved;
    const bool anyChild = type == QEvent::ChildAdded || type == QEvent::ChildRemoved;
    const bool place = type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move ||
                       type == QEvent::Resize || type == QEvent::ZOrderChange || type == QEvent::ParentChange;
    if (!place && !anyChild && type != QEvent::Paint) return false;  // the many others: hover, timers ...
    Overlay *holder = nullptr;
    bool change = false;
    switch (roleOf(widget, &holder)) {
    case Role::overlay:
    case Role::inOverlay:
        // Every event left counts: a paint, a place or a child.
        holder->dirty = true;
        // The overlay itself placed anew, or a child come or gone (watched,
        // its effect heard, from the next search on).
        if ((place && holder->widget == widget) || type == QEvent::ChildAdded) searchNeeded = true;
        change = true;
        break;
    case Role::line:
        change = place || children;
        break;
    case Role::top:
        change = children;
        break;
    case Role::above:
        change = place;
        break;
    case Role::below:
        change = type == QEvent::ZOrderChange || type == QEvent::ParentChange;
        break;
    case Role::none:
        // Watched from an earlier search and since gone elsewhere.
        change = place || children;
        break;
    }
    if (change) {
        if (!holder) searchNeeded = true;
        if (changed) changed();
    }
    return false;
}

// ---- rendering and drawing ----

void zphOverlayCompositor::refuse(QWidget *widget, const char *why) {
    static const char *const kWarned = "zphOverlayRefused";
    if (widget->property(kWarned).toBool()) return;
    widget->setProperty(kWarned, true);
    qWarning("zphOverlayCompositor: %s \"%s\" over the picture %s", widget->metaObject()->className(),
             qPrintable(widget->objectName()), why);
}

namespace {

// The fade of a widget (an opacity effect, on), if it has one.
const QGraphicsOpacityEffect *fadeOf(const QWidget *widget) {
    const auto *fade = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return fade && fade->isEnabled() ? fade : nullptr;
}

}  // namespace

void zphOverlayCompositor::paint(QPainter &painter, QWidget *widget, QPoint at) {
    QGraphicsEffect *effect = widget->graphicsEffect();
    const QGraphicsOpacityEffect *fade = fadeOf(widget);
    if (!effect || !effect->isEnabled() ||
        (fade && qFuzzyCompare(fade->opacity(), 1.0) && fade->opacityMask().style() == Qt::NoBrush)) {
        // As the window paints it: the effects of its children with it.
        widget->render(&painter, at, QRegion(), QWidget::DrawChildren);
        return;
    }
    // Rendered through its own effect a widget comes out empty; its grab
    // applies the effect (at full opacity a grab would fill the widget's
    // background, so a fade at 1 is rendered as above).
    painter.drawPixmap(at, widget->grab());
    if (effect->boundingRectFor(QRectF(widget->rect())).toAlignedRect() != widget->rect())
        refuse(widget, "has an effect that reaches outside it: drawn only within it");
}

void zphOverlayCompositor::render(Overlay &o, QOpenGLFunctions *f, double ratio) {
    QWidget *w = o.widget;
    // Over nothing, so that its transparent parts stay transparent. An
    // overlay's own fade is applied when it is drawn, so the texture holds
    // its children at full opacity (a fade changes no texture).
    QImage image(w->size() * ratio, QImage::Format_RGBA8888_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    rendering = true;
    {
        QPainter painter(&image);
        if (fadeOf(w)) {
            for (QObject *child : w->children())
                if (auto *c = qobject_cast<QWidget *>(child); c && !c->isWindow() && c->isVisible())
                    paint(painter, c, c->pos());
        } else {
            paint(painter, w, QPoint());
        }
    }
    rendering = false;
    if (!o.texture) {
        f->glGenTextures(1, &o.texture);
        f->glBindTexture(GL_TEXTURE_2D, o.texture);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        f->glBindTexture(GL_TEXTURE_2D, o.texture);
    }
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.constBits());
    o.size = w->size();
    o.dirty = false;
}

void zphOverlayCompositor::draw(QOpenGLFunctions *f, const zphMatrix &projection, double ratio) {
    if (searchNeeded) find();
    if (overlays_.empty() || !view) return;
    if (!program)
        program = zphGLProgram::newWithVertexShader(zphShader_normalVS, zphShader_overlayFS, {"pos", "tc"});
    const QPoint origin = view->mapTo(view->window(), QPoint(0, 0));
    const float height = float(view->height());
    bool begun = false;
    for (Overlay &o : overlays_) {
        QWidget *w = o.widget;
        if (!w || !w->isVisible()) continue;
        const QGraphicsOpacityEffect *fade = fadeOf(w);
        const float alpha = fade ? float(fade->opacity()) : 1.0f;
        if (alpha <= 0.0f) continue;  // faded out: nothing to show
        if (o.dirty || !o.texture || o.size != w->size()) render(o, f, ratio);
        if (!begun) {
            program->use();
            program->uniformMatrix(projection, "pm");
            program->uniformTextureUnit(0, "sam");
            f->glActiveTexture(GL_TEXTURE0);
            f->glEnable(GL_BLEND);
            // Premultiplied colour over the picture; the window's alpha stays.
            f->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            begun = true;
        }
        f->glBindTexture(GL_TEXTURE_2D, o.texture);
        program->uniformFloat(alpha, "alpha");
        const QRect r(w->mapTo(view->window(), QPoint(0, 0)) - origin, w->size());
        const float x0 = float(r.left()), x1 = float(r.left() + r.width());
        const float top = height - float(r.top()), bottom = height - float(r.top() + r.height());
        const float positions[8] = {x0, bottom, x1, bottom, x1, top, x0, top};
        const float tcs[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        zphDrawQuad(f, positions, tcs);
    }
    if (begun) f->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

void zphOverlayCompositor::freeGL(QOpenGLContext *context) {
    for (Overlay &o : overlays_) {
        if (o.texture && context) context->functions()->glDeleteTextures(1, &o.texture);
        o.texture = 0;
        o.dirty = true;
    }
    if (program && context) program->destroy();
    program.reset();
}
