// What the converter's window calls itself.
#pragma once

// The application's name: the caption of every message box, and the taskbar entry's title.
inline constexpr char kApplicationName[] = "Talvo_GCODE_2_XML_Converter";
