/* The access list of an all-users installation folder, whatever folder was chosen: the
   administrators own it, they and the system have full control, users may read and run, and
   nothing is inherited from the parent (a folder under C:\, say, lets every user add files).
   Read by the MSI package's custom action (lock_folder.c) and the setup (AuthClient.nsi). */
#pragma once

#define INSTALL_FOLDER_SDDL L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
