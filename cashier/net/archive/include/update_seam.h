// The installer the updates call: sys_software_update, unless a test binds
// another (null binds sys_software_update again).
#pragma once

using UpdateInstaller = int (*)(const char* package);
void Update_SetInstaller(UpdateInstaller installer);
