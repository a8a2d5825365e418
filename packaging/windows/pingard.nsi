; The Pingard installer: for the current user, no administrator rights.
; The programs go to %LOCALAPPDATA%\Programs\Pingard; the settings and logs
; live in %APPDATA%\Pingard, the working directory of every shortcut, which
; the uninstaller leaves alone.
; makensis -INPUTCHARSET UTF8 -DVERSION=x -DSTAGE=dir -DOUTFILE=setup.exe [-DICON=file] pingard.nsi
; A 64-bit installer, as the programs are.
Target amd64-unicode
!include "MUI2.nsh"

Name "Pingard ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Pingard"
InstallDirRegKey HKCU "Software\Pingard" "InstallDir"
SetCompressor /SOLID lzma
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pingard"
!define DATA_DIR "$APPDATA\Pingard"

; Not ticked: on a first install watchdog.ini does not exist yet, and the
; defaults probe public hosts and an access point at 192.168.168.1.
!define MUI_FINISHPAGE_RUN "$INSTDIR\pingard.exe"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_FUNCTION StartPingard
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!if /FileExists "${STAGE}\pingard.exe"
  !insertmacro MUI_PAGE_FINISH
!endif
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

Section "Pingard" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\pingard-headless.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\pingard-headless.txt"
  File "${STAGE}\watchdog.ini.example"
  CreateDirectory "${DATA_DIR}"
  CreateDirectory "$SMPROGRAMS\Pingard"
!if /FileExists "${STAGE}\pingard.exe"
  File "${STAGE}\pingard.exe"
  ; The shortcut's working directory is where the program keeps its files.
  SetOutPath "${DATA_DIR}"
  CreateShortCut "$SMPROGRAMS\Pingard\Pingard.lnk" "$INSTDIR\pingard.exe"
  CreateShortCut "$SMPROGRAMS\Pingard\Složka s nastavením.lnk" "${DATA_DIR}"
  SetOutPath "$INSTDIR"
!endif
  CreateShortCut "$SMPROGRAMS\Pingard\Čti mě.lnk" "$INSTDIR\README.txt"
  CreateShortCut "$SMPROGRAMS\Pingard\Odinstalovat Pingard.lnk" "$INSTDIR\uninstall.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\Pingard" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pingard ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pingard developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!if /FileExists "${STAGE}\pingard.exe"
Section /o "Spouštět při přihlášení" SecAutostart
  SetOutPath "${DATA_DIR}"
  CreateShortCut "$SMSTARTUP\Pingard.lnk" "$INSTDIR\pingard.exe"
  SetOutPath "$INSTDIR"
SectionEnd
!endif

!if /FileExists "${STAGE}\pingard-1.0.exe"
Section /o "Vydání 1.0" SecEdition10
  SetOutPath "$INSTDIR"
  File "${STAGE}\pingard-1.0.exe"
  SetOutPath "${DATA_DIR}"
  CreateShortCut "$SMPROGRAMS\Pingard\Pingard 1.0.lnk" "$INSTDIR\pingard-1.0.exe"
  SetOutPath "$INSTDIR"
SectionEnd
!endif

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "Pingard 1.04 (pingard.exe) a pingard-headless.exe pro příkazový řádek. Nastavení a záznamy jsou ve složce %APPDATA%\Pingard."
!if /FileExists "${STAGE}\pingard.exe"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "Spouštět Pingard při přihlášení (zástupce ve složce Po spuštění)."
!endif
!if /FileExists "${STAGE}\pingard-1.0.exe"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecEdition10} "Vydání 1.0 s původními výchozími hodnotami (pingard-1.0.exe). Používá stejnou složku a stejný watchdog.ini, spouštějte jen jedno z obou vydání."
!endif
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function StartPingard
  SetOutPath "${DATA_DIR}"
  Exec '"$INSTDIR\pingard.exe"'
FunctionEnd

; The settings and logs in %APPDATA%\Pingard stay.
Section "Uninstall"
  Delete "$INSTDIR\pingard.exe"
  Delete "$INSTDIR\pingard-1.0.exe"
  Delete "$INSTDIR\pingard-headless.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\pingard-headless.txt"
  Delete "$INSTDIR\watchdog.ini.example"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMSTARTUP\Pingard.lnk"
  RMDir /r "$SMPROGRAMS\Pingard"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Pingard"
SectionEnd
