// Resource identifiers of brimlore.dll.
#pragma once

// The help-file dialog (100..199).
#define IDD_BRIMLORE_DLG 100
#define IDC_GROUPBOX1 101
#define IDC_EDIT1 102
#define IDC_SPEEDBUTTON1 103
#define IDC_SPEEDBUTTON2 104
#define IDC_LABEL1 105

// The quote window (200..299).
#define IDD_QUOTE 200
#define IDC_QUOTE_OK 201
#define IDC_QUOTE_CHECK 202
#define IDC_QUOTE_PANEL 203
#define IDC_QUOTE_BROWSER 204

// Raw data are named resources: "CAL", "NUM" (the calendar icon) and "MSDN" (a menu icon).
