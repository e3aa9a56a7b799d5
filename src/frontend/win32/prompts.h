// The agreement dialog shown while the start dialog is initialised (the other prompts are the
// front end's callbacks).
#pragma once

// 1 accepted (also when the script has no agreement text), 0 declined.
int ShowLicenseDialog();
