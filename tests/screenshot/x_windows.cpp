/*
 * Finds the top-level X windows of one process. It opens its own xcb connection to the display,
 * lists the root window's children and their children, and keeps those whose _NET_WM_PID property
 * equals the given pid. For each window it keeps, it reads the UTF-8 title, the map state and the
 * size, and finds its place on the root by translating the window's origin. Every server reply is
 * released through the Reply wrapper. The connection is closed before returning, both when it
 * fails and when it succeeds.
 */
#include "x_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// xcb hands out replies allocated with malloc, so a unique_ptr with std::free owns them; a request
// that failed gives a null reply and so an empty pointer.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// The only_if_exists flag is 0, so the server creates the atom if the name is new; if the request
// fails, XCB_ATOM_NONE is returned.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto r = reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : XCB_ATOM_NONE;
}

// Only the direct children of w are listed; an error reply gives an empty list rather than a
// failure.
QList<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    QList<xcb_window_t> list;
    auto r = reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!r) return list;
    const xcb_window_t* ids = xcb_query_tree_children(r.get());
    for (int i = 0; i < xcb_query_tree_children_length(r.get()); ++i) list << ids[i];
    return list;
}
} // namespace

QList<XTopLevel> TopLevelWindowsOf(qint64 pid) {
    QList<XTopLevel> found;
    int screenNumber = 0;
    // A null display name makes xcb use $DISPLAY and write the screen number that name selects
    // into screenNumber.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when connecting fails, so that object is still
    // disconnected before the empty result is returned.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return found;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps the roots iterator to the selected screen: screen 0 needs no step, screen 1 needs one.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");

    const QList<xcb_window_t> topLevels = children(c, root);
    // A reparenting window manager puts the client window inside a frame, so each frame's children
    // are searched too; the search goes only one level below the root's children.
    QList<xcb_window_t> candidates = topLevels;
    for (xcb_window_t frame : topLevels) candidates << children(c, frame);
    for (xcb_window_t w : candidates) {
        auto pidReply = reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // Windows that lack the property, have another format or hold fewer than 4 bytes are
        // passed over.
        if (!pidReply || pidReply->format != 32 || xcb_get_property_value_length(pidReply.get()) < 4)
            continue;
        if (*static_cast<const std::uint32_t*>(xcb_get_property_value(pidReply.get())) != pid)
            continue;
        XTopLevel t;
        t.id = w;
        auto name = reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (name && name->format == 8)
            t.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                        xcb_get_property_value_length(name.get()));
        auto attributes = reply(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        t.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        // Geometry gives a position relative to the parent, which may be a frame, so the window's
        // origin 0,0 is translated into root coordinates instead.
        auto place = reply(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
        // If either reply failed, geometry stays an empty QRect, but the window is still listed.
        if (geometry && place)
            t.geometry = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        found << t;
    }
    xcb_disconnect(c);
    return found;
}
