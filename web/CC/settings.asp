<html>
<head>
<title>Quellor - Contact-closure settings</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Contact-closure settings</h1>
<% aspPrintIfContactClosureAdmin("", "<p class=\"note\">Only administrators can change these settings.</p>"); %>
<% aspPrintIfContactClosureAdmin("", "<!-- "); %>
<form method="post" action="/goform/formSetServerSettings">
<table class="values">
<tr><th>Serial port</th><td><select name="Comm Port">
<option value="<% aspPrintServerVariable("Comm Port"); %>"><% aspPrintServerVariable("Comm Port"); %> (unchanged)</option>
<% aspPrintSerialPorts("<option value=\"$0\">$0</option>\n"); %></select></td></tr>
<tr><th>Contact-closure mode</th><td><select name="Contact_Closure_UPS"><option value="1" selected>On</option><option value="0">Off: find a UPS that speaks a protocol</option></select></td></tr>
</table>
<input type="submit" value="Save">
</form>
<% aspPrintIfContactClosureAdmin("", " -->"); %>
</div>
</body>
</html>
