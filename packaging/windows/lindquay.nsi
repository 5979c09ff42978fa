; The Windows installer of Lindquay (tools/windows --package): the staged programs into Program Files, a
; Start-menu entry, an "Open with" entry for .txt and .log files, and an uninstaller that removes all of it.
; makensis -DVERSION=1.5 -DSTAGE=build-windows/stage/Lindquay -DOUTFILE=lindquay-1.5-setup.exe lindquay.nsi
; A 64-bit installer: it runs where the programs do (and under a Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"

Name "Lindquay ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lindquay"
InstallDirRegKey HKLM "Software\Quorvane\Lindquay" "InstallDir"
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lindquay"
!define APP_KEY "Software\Classes\Applications\lindquay.exe"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\lindquay.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the default; the wizard speaks the user's language where it is one of these.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString ShortcutName ${LANG_SIMPCHINESE} "Lindquay 文本批处理"
LangString ShortcutName ${LANG_ENGLISH} "Lindquay"

; For every user of the machine: Program Files, the common Start menu, HKLM.
Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Lindquay"
    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Quorvane\Lindquay" "InstallDir" "$INSTDIR"

    CreateDirectory "$SMPROGRAMS\Lindquay"
    CreateShortcut "$SMPROGRAMS\Lindquay\Lindquay.lnk" "$INSTDIR\lindquay.exe"

    ; "Open with": the program as an application that opens .txt and .log files.
    WriteRegStr HKLM "${APP_KEY}" "FriendlyAppName" "Lindquay"
    WriteRegStr HKLM "${APP_KEY}\shell\open\command" "" '"$INSTDIR\lindquay.exe" "%1"'
    WriteRegStr HKLM "${APP_KEY}\SupportedTypes" ".txt" ""
    WriteRegStr HKLM "${APP_KEY}\SupportedTypes" ".log" ""
    WriteRegStr HKLM "Software\Classes\.txt\OpenWithList\lindquay.exe" "" ""
    WriteRegStr HKLM "Software\Classes\.log\OpenWithList\lindquay.exe" "" ""

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Lindquay"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quorvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lindquay.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; Everything the installer made, and nothing else: the user's settings and data folder are the user's.
Section "Uninstall"
    Delete "$SMPROGRAMS\Lindquay\Lindquay.lnk"
    RMDir "$SMPROGRAMS\Lindquay"
    DeleteRegKey HKLM "Software\Classes\.txt\OpenWithList\lindquay.exe"
    DeleteRegKey HKLM "Software\Classes\.log\OpenWithList\lindquay.exe"
    DeleteRegKey HKLM "${APP_KEY}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Quorvane\Lindquay"
    DeleteRegKey /ifempty HKLM "Software\Quorvane"
    RMDir /r "$INSTDIR"
SectionEnd
