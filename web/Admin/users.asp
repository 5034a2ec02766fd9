<html>
<head>
<title>Quellor - Users</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
<span class="who">Logged in as <% aspPrintUserVariable("Name"); %></span>
</div>
<div class="main">
<h1>Users</h1>
<p class="note">Leave both password fields empty to keep a user's password. Clear a name to remove that user.
At least one user must be an administrator.</p>
<form method="post" action="/goform/formSetUsers">
<table class="values">
<tr><th>#</th><th>Name</th><th>Password</th><th>Repeat password</th><th>Administrator</th></tr>
<tr><td>1</td><td><input name="name0" size="16" value="<% aspPrintUserVariable("Name", "0"); %>"></td>
<td><input type="password" name="pass0" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass0" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin0" value="ON"<% aspPrintUserVariable("Administrator", "0", " checked", ""); %>></td></tr>
<tr><td>2</td><td><input name="name1" size="16" value="<% aspPrintUserVariable("Name", "1"); %>"></td>
<td><input type="password" name="pass1" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass1" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin1" value="ON"<% aspPrintUserVariable("Administrator", "1", " checked", ""); %>></td></tr>
<tr><td>3</td><td><input name="name2" size="16" value="<% aspPrintUserVariable("Name", "2"); %>"></td>
<td><input type="password" name="pass2" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass2" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin2" value="ON"<% aspPrintUserVariable("Administrator", "2", " checked", ""); %>></td></tr>
<tr><td>4</td><td><input name="name3" size="16" value="<% aspPrintUserVariable("Name", "3"); %>"></td>
<td><input type="password" name="pass3" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass3" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin3" value="ON"<% aspPrintUserVariable("Administrator", "3", " checked", ""); %>></td></tr>
<tr><td>5</td><td><input name="name4" size="16" value="<% aspPrintUserVariable("Name", "4"); %>"></td>
<td><input type="password" name="pass4" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass4" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin4" value="ON"<% aspPrintUserVariable("Administrator", "4", " checked", ""); %>></td></tr>
<tr><td>6</td><td><input name="name5" size="16" value="<% aspPrintUserVariable("Name", "5"); %>"></td>
<td><input type="password" name="pass5" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass5" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin5" value="ON"<% aspPrintUserVariable("Administrator", "5", " checked", ""); %>></td></tr>
<tr><td>7</td><td><input name="name6" size="16" value="<% aspPrintUserVariable("Name", "6"); %>"></td>
<td><input type="password" name="pass6" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass6" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin6" value="ON"<% aspPrintUserVariable("Administrator", "6", " checked", ""); %>></td></tr>
<tr><td>8</td><td><input name="name7" size="16" value="<% aspPrintUserVariable("Name", "7"); %>"></td>
<td><input type="password" name="pass7" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass7" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin7" value="ON"<% aspPrintUserVariable("Administrator", "7", " checked", ""); %>></td></tr>
<tr><td>9</td><td><input name="name8" size="16" value="<% aspPrintUserVariable("Name", "8"); %>"></td>
<td><input type="password" name="pass8" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass8" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin8" value="ON"<% aspPrintUserVariable("Administrator", "8", " checked", ""); %>></td></tr>
<tr><td>10</td><td><input name="name9" size="16" value="<% aspPrintUserVariable("Name", "9"); %>"></td>
<td><input type="password" name="pass9" size="12" autocomplete="new-password"></td><td><input type="password" name="rpass9" size="12" autocomplete="new-password"></td>
<td><input type="checkbox" name="admin9" value="ON"<% aspPrintUserVariable("Administrator", "9", " checked", ""); %>></td></tr>
</table>
<input type="submit" value="Save users">
</form>
</div>
</body>
</html>
