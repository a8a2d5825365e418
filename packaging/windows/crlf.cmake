# Copies SOURCE to DEST with CR LF line ends (for Notepad).
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${DEST} "${text}")
