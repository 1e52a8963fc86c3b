// The widgets over a picture that is drawn in a native GL window. A native
// window hides every widget stacked over it, so the picture's view draws
// them into its own picture: the compositor finds them, renders each into a
// texture when it changes, and blends the textures over the picture.
//
//   zphOverlayCompositor overlays(view, pictureHolder, [view] { view->drawAgain(); });
//   // in the view's paint, its context current, after the picture:
//   overlays.draw(f, projection, devicePixelRatio);
//   // before the context goes, or on a context that is gone:
//   overlays.freeGL(context);
//
// The overlays are the widgets stacked above the view, or above one of its
// ancestors (later among its parent's children), that are shown and
// overlap it, the window's own children included; child windows and the
// view's own children are not. They are drawn bottom of the stack first,
// each where it lies in the window, premultiplied over the picture.
//
// Watching: the compositor filters the events of the view and each ancestor
// up to the window, of every sibling of each (above the view's line or
// below it), and of each overlay and its children. A change of what lies
// over the picture calls `changed` (GUI thread), at once: an overlay that
// repaints (or one of its children), shows, hides, moves or resizes; a
// sibling that shows, moves, resizes or is raised over the view; a widget
// added to or taken from an ancestor; the view moved, resized or given
// another parent or window. An overlay is rendered again at the next draw
// after it or a child changed; the overlays are looked for again at the
// next draw after a change of what is stacked where. The compositor's own
// renders do not count as changes, so a render never asks for another.
//
// Effects:
// - an overlay's own fade (an opacity effect) is applied when it is drawn:
//   its texture holds its children at full opacity, a change of the fade
//   draws again without a render, and an overlay faded to 0 is not drawn.
//   Qt renders a widget through its own effect as nothing, so an overlay
//   with a fade is drawn as its children: its own paint event is not (the
//   window's overlays are holders of their children);
// - every other effect, and any effect of a widget inside an overlay, is
//   rendered as the window paints it, opacities multiplied down the tree;
// - an effect that reaches outside its widget (a drop shadow, a blur) is
//   drawn only within it, and a warning names the widget (once);
// - a fade is heard through its signals (a native window's region of the
//   window may not be painted at all, so no paint event need come).
//
// Threads: the GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QOpenGLContext;
class QOpenGLFunctions;
class QPainter;
class zphGLProgram;
class zphMatrix;

class zphOverlayCompositor : public QObject {
public:
    // `view` shows the picture; `own` is its child that holds the native
    // window (never an overlay). `changed` asks the view for a draw.
    zphOverlayCompositor(QWidget *view, QWidget *own, std::function<void()> changed);
    ~zphOverlayCompositor() override;
    zphOverlayCompositor(const zphOverlayCompositor &) = delete;
    zphOverlayCompositor &operator=(const zphOverlayCompositor &) = delete;

    // With the picture's context current and its framebuffer bound: finds
    // the overlays if a change asked for it, renders those that changed and
    // blends them over what is drawn. `projection` maps the view's logical
    // pixels (origin at the bottom left); `ratio` is the device pixel ratio.
    // Leaves blending on with the picture's usual function, texture unit 0
    // active and no texture bound.
    void draw(QOpenGLFunctions *f, const zphMatrix &projection, double ratio);
    // Deletes the textures and the program with `context` current; a null
    // context (gone already) only forgets them.
    void freeGL(QOpenGLContext *context);

    // The overlays as the last draw found them, bottom of the stack first.
    std::vector<QWidget *> overlays() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Overlay {
        QPointer<QWidget> widget;
        unsigned texture = 0;
        QSize size;
        bool dirty = true;
    };

    // Where a watched widget stands, for what its events change.
    enum class Role { none, overlay, inOverlay, line, top, above, below };
    Role roleOf(const QWidget *widget, Overlay **holder);
    void find();
    void hookEffects(QWidget *overlay, QWidget *widget);
    void render(Overlay &overlay, QOpenGLFunctions *f, double ratio);
    void paint(QPainter &painter, QWidget *widget, QPoint at);
    void refuse(QWidget *widget, const char *why);

    QPointer<QWidget> view;
    QPointer<QWidget> own;
    std::function<void()> changed;
    std::vector<Overlay> overlays_;
    // Every widget whose events the compositor filters.
    std::vector<QPointer<QWidget>> watched;
    std::vector<QMetaObject::Connection> hooks;
    std::unique_ptr<zphGLProgram> program;
    bool searchNeeded = true;
    bool rendering = false;
};
