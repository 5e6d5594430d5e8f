#include "wizards/WizardPreview.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "wizards/WizardContour.h"
#include "wizards/WizardScript.h"

namespace {

struct Rgb {
    double r, g, b;
};
// The fractions are taken in single precision, as the colour was designed.
constexpr Rgb kSteelBlue{70.0f / 255.0f, 130.0f / 255.0f, 180.0f / 255.0f};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kRed{1, 0, 0};
constexpr Rgb kBlue{0, 0, 1};
constexpr double kLineWidth = 0.3;  // mm
constexpr float kTickHalf = 2.5f;   // mm either side of a dimension line
constexpr double kLabelSize = 5;    // mm, the labels' font size
// On a large part the sizes above shrink to nothing on the screen: they are
// kept at least this many pixels.
constexpr double kLeastLinePx = 1;
constexpr double kLeastTickHalfPx = 6;
constexpr double kLeastLabelPx = 14;

void SetColour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void Line(cairo_t* cr, const Point& from, const Point& to) {
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    cairo_stroke(cr);
}

// A dimension line with a tick across each end and its label along it,
// centred on its middle and upright.
// pixelsPerMm: the picture's scale.
void DrawDimension(cairo_t* cr, const Point& from, const Point& to, const std::string& label, double pixelsPerMm) {
    const Point mid = (from + to) * 0.5f;
    Point u = to - from;
    u.Normalize();
    const float angle = std::fmod(std::atan2(u.y, u.x), std::numbers::pi_v<float>);
    cairo_save(cr);
    // The font is set before the half scale below, which the label is drawn at.
    cairo_set_font_size(cr, 2 * std::max(kLabelSize, kLeastLabelPx / pixelsPerMm));
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.c_str(), &extents);
    cairo_translate(cr, mid.x, mid.y);
    cairo_rotate(cr, angle);
    cairo_scale(cr, 0.5, -0.5);
    // A label beside a line near the picture's edge is moved in whole: a
    // cut-off label reads as another letter.
    const double x0 = -0.5 * extents.width + extents.x_bearing;
    const double y0 = -0.5 * extents.height + extents.y_bearing;
    double least[2] = {1e300, 1e300};
    double most[2] = {-1e300, -1e300};
    for (const double cx : {x0, x0 + extents.width}) {
        for (const double cy : {y0, y0 + extents.height}) {
            double dx = cx;
            double dy = cy;
            cairo_user_to_device(cr, &dx, &dy);
            least[0] = std::min(least[0], dx), most[0] = std::max(most[0], dx);
            least[1] = std::min(least[1], dy), most[1] = std::max(most[1], dy);
        }
    }
    cairo_surface_t* target = cairo_get_target(cr);
    const double size[2] = {static_cast<double>(cairo_image_surface_get_width(target)),
                            static_cast<double>(cairo_image_surface_get_height(target))};
    constexpr double kInsidePx = 3;  // the glyphs' smoothed edge included
    double shift[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (least[i] < kInsidePx)
            shift[i] = kInsidePx - least[i];
        else if (most[i] > size[i] - kInsidePx)
            shift[i] = size[i] - kInsidePx - most[i];
    }
    cairo_device_to_user_distance(cr, &shift[0], &shift[1]);
    cairo_move_to(cr, -0.5 * extents.width + shift[0], -0.5 * extents.height + shift[1]);
    SetColour(cr, kWhite);
    cairo_show_text(cr, label.c_str());
    cairo_restore(cr);

    SetColour(cr, kWhite);
    Line(cr, from, to);
    const Point t = Point(-u.y, u.x) * static_cast<float>(std::max<double>(kTickHalf, kLeastTickHalfPx / pixelsPerMm));
    Line(cr, from + t, from - t);
    Line(cr, to + t, to - t);
}

// Pixels per mm that fit size into room on both axes. A side without
// extent (a line, a point, an empty box) does not limit the scale.
double FitScale(double roomX, double roomY, double sizeX, double sizeY) {
    const bool useX = std::isfinite(sizeX) && sizeX > 1e-6;
    const bool useY = std::isfinite(sizeY) && sizeY > 1e-6;
    if (useX && useY) return std::min(roomX / sizeX, roomY / sizeY);
    if (useX) return roomX / sizeX;
    if (useY) return roomY / sizeY;
    return 1.0;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

std::array<uint8_t, 4> WizardImage::Rgba(int x, int y) const {
    const uint8_t* p = &bgra[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                             static_cast<std::size_t>(x) * 4];
    return {p[2], p[1], p[0], p[3]};
}

WizardPreview::WizardPreview(WizardScript* wizard) : wizard(wizard) {}

void WizardPreview::Rebuild(bool withDimensions) {
    wizard->Build();
    UpdateDisplayList(withDimensions);
    dirty = true;
}

void WizardPreview::UpdateDisplayList(bool withDimensions) {
    displayLists.clear();
    wizard->ForEachContour([this](WizardContour* contour) {
        GcDOMDisplayList list;
        contour->Draw(list);
        displayLists.push_back(std::move(list));
    });
    if (withDimensions) {
        GcDOMDisplayList dims;
        dims.currentTag = WizardTagDimension;
        for (const WizardDimension* d : wizard->Dimensions()) {
            DisplayListItem item;
            item.kind = kDisplayDimension;
            item.from = d->from;
            item.to = d->to;
            item.text = d->label;
            dims.AddItem(item);
        }
        if (!dims.empty()) displayLists.push_back(std::move(dims));
    }
    boxMin = Vector3(1e15f, 1e15f, 1e15f);
    boxMax = Vector3(-1e15f, -1e15f, -1e15f);
    for (const GcDOMDisplayList& list : displayLists) {
        // A stroke's start is the previous stroke's end; a dimension line's
        // start is its own and can lie outside all else.
        for (const DisplayListItem& item : list) {
            const bool dimension = item.kind == kDisplayDimension;
            for (const Vector3& p : {item.to, dimension ? item.from : item.to}) {
                boxMin = Vector3(std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z));
                boxMax = Vector3(std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z));
            }
        }
    }
}

std::optional<WizardImage> WizardPreview::RenderImage(int width, int height, bool withDimensions) const {
    if (width <= 0 || height <= 0) return std::nullopt;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    cairo_t* cr = context.get();

    // Without strokes (no build yet, or values refused) the picture is the
    // plain background: an old picture would pass for the present values.
    const bool empty = boxMin.x > boxMax.x || boxMin.y > boxMax.y;
    const Vector3 centre = empty ? Vector3() : (boxMin + boxMax) * 0.5f;
    const int margin = (width / 20) * 2;
    const double s = empty ? 1.0
                           : FitScale(width - margin, height - margin, static_cast<double>(boxMax.x) - boxMin.x,
                                      static_cast<double>(boxMax.y) - boxMin.y);
    cairo_translate(cr, (width / 2) - centre.x * s, centre.y * s + (height / 2));
    cairo_scale(cr, s, -s);

    const bool part = wizard->IsPart();
    SetColour(cr, part ? kBlack : kSteelBlue);
    cairo_paint(cr);

    // All contours make one path: with the holes running against their part,
    // the winding rule leaves them open.
    for (const GcDOMDisplayList& list : displayLists) {
        bool started = false;
        for (const DisplayListItem& item : list) {
            if (item.tag != WizardTagCut) continue;
            if (!started) cairo_move_to(cr, item.from.x, item.from.y);
            started = true;
            cairo_line_to(cr, item.to.x, item.to.y);
        }
        if (started) cairo_close_path(cr);
    }
    SetColour(cr, part ? kSteelBlue : kBlack);
    cairo_fill(cr);

    cairo_set_line_width(cr, std::max(kLineWidth, kLeastLinePx / s));
    for (const GcDOMDisplayList& list : displayLists) {
        for (const DisplayListItem& item : list) {
            const bool stroke = item.kind == DisplayRapidMove || item.kind == DisplayFeedMove ||
                                item.kind == DisplayArcChord;
            if (stroke && (item.tag == WizardTagLeadIn || item.tag == WizardTagLeadOut)) {
                SetColour(cr, item.tag == WizardTagLeadIn ? kRed : kBlue);
                Line(cr, item.from.XY(), item.to.XY());
            } else if (item.tag == WizardTagDimension && withDimensions) {
                DrawDimension(cr, item.from.XY(), item.to.XY(), item.text, s);
            }
        }
    }

    cairo_surface_flush(surface.get());
    WizardImage image;
    image.width = width;
    image.height = height;
    image.stride = cairo_image_surface_get_stride(surface.get());
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    image.bgra.assign(data, data + static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height));
    return image;
}
