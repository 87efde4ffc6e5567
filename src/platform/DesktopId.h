#pragma once

// The application's desktop id, the same in every way of installing it: the name of its desktop
// entry (io.examora.Examora.desktop) and of its icon, and the app id of its windows on Wayland
// (QGuiApplication::desktopFileName), by which a desktop matches a window to its entry.
inline constexpr char kDesktopId[] = "io.examora.Examora";
