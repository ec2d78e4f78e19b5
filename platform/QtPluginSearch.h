// SPDX-License-Identifier: MIT
// Where Qt may load plugins from.
#pragma once

// Qt searches for plugins (platform, theme and input-method plugins among them) in its own
// plugin folder and, by default, in the running program's folder, where a file another account
// added would be loaded as code. This limits the search to Qt's own plugin folder. Call it once
// before the application object is made (Qt adds the program's folder while making it) and once
// after (which also drops folders QT_PLUGIN_PATH added).
void restrictQtPluginSearch();
