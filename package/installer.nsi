; The per-user Windows installer of gaze-overlay: no administrator, into
; %LOCALAPPDATA%\Programs\gaze-overlay, Start-menu entries, an entry in the user's Apps list, and
; the registration with the VR runtime. scripts/build-installer gives the defines:
;   VERSION   the package's version, e.g. 0.1.0
;   SOURCE    the package's folder, as the ZIP holds it
;   FILES     a list of its files for the install (File lines)
;   UNFILES   the same for the uninstall (Delete and RMDir lines)
;   OUTFILE   the installer to write
;   COMPRESSOR (optional) what SetCompressor takes, /SOLID lzma unless given
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
; The tests pass a quicker one.
!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Gaze Overlay"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\gaze-overlay"
!define SETTINGS_KEY "Software\gaze-overlay"
!define MENU "$SMPROGRAMS\${PRODUCT}"
!define REGISTER "$INSTDIR\gaze-overlay-register.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; A newer version goes where the older one is, so that its choices (the bridge's saved options
; beside the manifest) stay with it.
InstallDir "$LOCALAPPDATA\Programs\gaze-overlay"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Installs ${PRODUCT} for this user"
VIAddVersionKey "LegalCopyright" "the gaze-overlay developers, MIT licence"

!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\QUICKSTART.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the quick start"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "gaze-overlay"
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"

  ; The user's Apps list.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the gaze-overlay developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\gaze-overlay.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\${PRODUCT} status.lnk" "${REGISTER}" "--status" \
    "$INSTDIR\gaze-overlay.exe" 0 SW_SHOWNORMAL "" "Says whether the VR runtime starts gaze-overlay and what is in the way"
  CreateShortcut "${MENU}\Register with the VR runtime.lnk" "${REGISTER}" "" \
    "$INSTDIR\gaze-overlay.exe" 0 SW_SHOWNORMAL "" "Has the VR runtime start gaze-overlay with itself"
  CreateShortcut "${MENU}\gaze-validate.lnk" "$INSTDIR\gaze-validate.exe" "" \
    "" 0 SW_SHOWNORMAL "" "Measures the accuracy and precision of the gaze, in the headset"
  CreateShortcut "${MENU}\gaze-osc-bridge.lnk" "$INSTDIR\gaze-osc-bridge.exe" "" \
    "" 0 SW_SHOWNORMAL "" "Takes the gaze from an eye tracker's hub that sends OSC"

  ; Registers this folder, keeping whether each program starts with the runtime as the user left
  ; it; the tool says what it did or why not.
  DetailPrint "Registering with the VR runtime: ${REGISTER} --update"
  nsExec::ExecToLog '"${REGISTER}" --update'
  Pop $0
  ${If} $0 == 0
    DetailPrint "Registered: the VR runtime starts gaze-overlay with itself."
  ${Else}
    DetailPrint "Not registered with a VR runtime (none is installed and running?)."
    DetailPrint "Once it runs, start '${PRODUCT}\Register with the VR runtime' in the Start menu."
    MessageBox MB_OK|MB_ICONINFORMATION "gaze-overlay is installed, but no VR runtime took its registration (none is installed and running?).$\r$\n$\r$\nOnce the VR runtime runs, start 'Register with the VR runtime' in the Start menu's ${PRODUCT} folder." /SD IDOK
  ${EndIf}
SectionEnd

Section "Uninstall"
  ; The registration first, while the tool is there; it leaves what another copy registered.
  DetailPrint "Removing the registration with the VR runtime: ${REGISTER} --remove"
  nsExec::ExecToLog '"${REGISTER}" --remove'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The VR runtime did not take the registration back (is it running?): it keeps a registration of a folder that is gone."
  ${EndIf}

  !include "${UNFILES}"
  Delete "$INSTDIR\gaze-osc-bridge.options"
  Delete "$INSTDIR\gaze-osc-bridge.options.new"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "${MENU}\${PRODUCT} status.lnk"
  Delete "${MENU}\Register with the VR runtime.lnk"
  Delete "${MENU}\gaze-validate.lnk"
  Delete "${MENU}\gaze-osc-bridge.lnk"
  RMDir "${MENU}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"

  ; The logs stay, for a helper to read, unless asked for: /REMOVELOGS, or yes to the question.
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/REMOVELOGS" $2
  ${IfNot} ${Errors}
    RMDir /r "$LOCALAPPDATA\gaze-overlay"
  ${ElseIf} ${FileExists} "$LOCALAPPDATA\gaze-overlay\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION "Also remove the logs of gaze-overlay in $LOCALAPPDATA\gaze-overlay?" /SD IDNO IDNO keepLogs
    RMDir /r "$LOCALAPPDATA\gaze-overlay"
    keepLogs:
  ${EndIf}
SectionEnd
