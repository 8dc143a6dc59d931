# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the options written from olmaris-cli's option table (OPTIONS) in
# place of the line %%OPTIONS%% of the page PAGE, giving OUT.
file(READ ${PAGE} page)
file(READ ${OPTIONS} options)
string(STRIP "${options}" options)
string(REPLACE "%%OPTIONS%%" "${options}" page "${page}")
file(WRITE ${OUT} "${page}")
