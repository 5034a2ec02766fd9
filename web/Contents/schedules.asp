<html>
<head>
<title>Quellor - Schedules</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Shutdown and restart schedules</h1>
<table class="values">
<tr><th>When</th><th>Time</th><th>Action</th><th></th></tr>
<% aspPrintSchedules("<tr><td>$1</td><td>$2</td><td>$3</td><td><form method=\"post\" action=\"/goform/formDeleteSchedule\"><input type=\"hidden\" name=\"Event\" value=\"$0\"><input type=\"submit\" value=\"Delete\"></form></td></tr>\n"); %>
</table>
<% aspPrintIfAdmin("", "<p class=\"note\">Only administrators can add or delete schedules.</p>"); %>
<h2>New schedule</h2>
<form method="post" action="/goform/formEditSchedule">
<input type="hidden" name="Event" value="-1">
<table class="values">
<tr><th>Repeat</th><td><select name="TYPE"><option value="0">Once, on the date</option><option value="1">Every week on the day</option></select></td></tr>
<tr><th>Date (MM/DD/YYYY)</th><td><input name="Date" size="10" value="<% aspPrintServerVariable("Schedule Date"); %>"></td></tr>
<tr><th>Day</th><td><select name="DOW"><option value="8">Every day</option><option value="7">Every weekday</option><option value="1">Monday</option><option value="2">Tuesday</option><option value="3">Wednesday</option><option value="4">Thursday</option><option value="5">Friday</option><option value="6">Saturday</option><option value="0">Sunday</option></select></td></tr>
<tr><th>Time (HH:MM)</th><td><input name="Time" size="5" value="<% aspPrintServerVariable("Schedule Time"); %>"></td></tr>
<tr><th>Action</th><td><select name="Action"><option value="0">Shutdown</option><% aspPrintIfConnected("<option value=\"1\">Restart</option>"); %></select></td></tr>
<tr><th>Restart after</th><td><input name="RestartDelay" size="5" value="60"> <select name="ResartDelayUnits"><option value="0">hours</option><option value="1">minutes</option><option value="2" selected>seconds</option></select></td></tr>
<tr><th>Shut the server down first</th><td><select name="OSShutdown"><option value="0">No</option><option value="1">Yes</option></select>, giving it <input name="ShutdownDelay" size="5" value="30"> seconds</td></tr>
</table>
<% aspPrintIfAdmin("<input type=\"submit\" value=\"Add schedule\">"); %>
</form>
</div>
</body>
</html>
