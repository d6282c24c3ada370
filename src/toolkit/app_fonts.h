#pragma once

// Registers the bundled Inter faces with the application and sets the fallbacks for the scripts
// Inter lacks (Arabic script for Persian, Han for Chinese), so text in every interface language
// renders wherever the client runs. Call once after the QApplication exists; returns false when
// a bundled face could not be registered (the system's fonts then stand in).
bool loadApplicationFonts();
