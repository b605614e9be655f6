#pragma once

namespace t7k5 {

struct Form;

// Right after every attempt to open the port, whether or not it opened: receive threshold 1.
void OpenOnComm(Form& form);

// Click of the port list Combo1: closes the port, takes the selected entry's port and opens it.
void Combo1_Click(Form& form);

// Click of "保存设置": reopens the port with the listed port and rate and rewrites comm.set.
void cmdCom_Click(Form& form);

} // namespace t7k5
