<html>
<head>
<title>Quellor - Schedules</title>
<link rel="stylesheet" href="/quellor.css">
</head>
<body>
<div class="top">
<a href="/Contents/status.asp">Status</a><a href="/UPS/variables.asp">UPS</a><a href="/UPS/commands.asp">Commands</a><a href="/Contents/datalog.asp">Data log</a><a href="/Contents/eventlog.asp">Event log</a><a href="/Contents/schedules.asp">Schedules</a>
<% aspPrintIfContactClosure("<a href=\"/CC/status.asp\">Contact closure</a>"); %>
<% aspPrintIfAdmin("<a href=\"/UPS/settings.asp\">UPS settings</a><a href=\"/Admin/alarms.asp\">Alarm actions</a><a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a><a href=\"/Admin/logs.asp\">Log files</a>"); %>
</div>
<div class="main">
<h1>Shutdown and restart schedules</h1>
<p class="note">At the time of an entry the UPS is told to switch off (Shutdown), or to switch off and on again
after the restart delay (Restart). With "Shut the server down first" the server is shut down at that time and
the UPS switches off only after the seconds given to it.</p>
<table class="values schedules">
<tr><th>When</th><th>Time</th><th>Action</th><th>Restart after</th><th>Server shut down first</th><% aspPrintIfAdmin("<th></th>"); %></tr>
<% aspPrintIfAdmin("", "<!-- "); %>
<% aspPrintSchedules("<tr><td>$1</td><td>$2</td><td>$3</td><td>$8</td><td>$6?yes, given <span>?no<span hidden>?$7 s</span></td><td><a class=\"button\" href=\"/Contents/schedules.asp?Event=$0#edit\">Edit</a> <form class=\"inline\" method=\"post\" action=\"/goform/formDeleteSchedule\"><input type=\"hidden\" name=\"Event\" value=\"$0\"><input type=\"submit\" value=\"Delete\"></form></td></tr>\n"); %>
<% aspPrintIfAdmin("", " -->"); %>
<% aspPrintIfAdmin("<!-- "); %>
<% aspPrintSchedules("<tr><td>$1</td><td>$2</td><td>$3</td><td>$8</td><td>$6?yes, given <span>?no<span hidden>?$7 s</span></td></tr>\n"); %>
<% aspPrintIfAdmin(" -->"); %>
</table>
<% aspPrintIfAdmin("", "<p class=\"note\">Only administrators can add, change or delete schedules.</p>"); %>
<% aspPrintIfAdmin("", "<!-- "); %>
<h2 id="edit"><span id="formTitle">New schedule</span></h2>
<form method="post" action="/goform/formEditSchedule" id="scheduleForm">
<input type="hidden" name="Event" id="event" value="<% write(Event); %>">
<table class="values">
<tr><th>Repeat</th><td><select name="TYPE" id="type"><option value="0">Once, on the date</option><option value="1">Every week on the day</option></select></td></tr>
<tr id="dateRow"><th>Date (MM/DD/YYYY)</th><td><input name="Date" id="date" size="10" pattern="[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}" value="<% aspPrintServerVariable("Schedule Date", Event); %>"></td></tr>
<tr id="dayRow"><th>Day</th><td><select name="DOW" id="dow"><option value="8">Every day</option><option value="7">Every weekday</option><option value="1">Monday</option><option value="2">Tuesday</option><option value="3">Wednesday</option><option value="4">Thursday</option><option value="5">Friday</option><option value="6">Saturday</option><option value="0">Sunday</option></select></td></tr>
<tr><th>Time (HH:MM)</th><td><input name="Time" size="5" required pattern="[0-9]{1,2}:[0-9]{1,2}" value="<% aspPrintServerVariable("Schedule Time", Event); %>"></td></tr>
<tr><th>Action</th><td><select name="Action" id="action"><option value="0">Shutdown</option><option value="1" id="restartOption">Restart</option></select>
<span class="note" id="noRestart">This UPS cannot restart on its own: only Shutdown is offered.</span></td></tr>
<tr id="restartRow"><th>Restart after</th><td><input type="number" name="RestartDelay" min="0" step="1" size="5" value="<% aspPrintServerVariable("Schedule Restart Delay", Event); %>"> <select name="ResartDelayUnits" id="units"><option value="0">hours</option><option value="1">minutes</option><option value="2">seconds</option></select></td></tr>
<tr><th>Shut the server down first</th><td><select name="OSShutdown" id="os"><option value="0">No</option><option value="1">Yes</option></select>, the UPS switching off <input type="number" name="ShutdownDelay" min="0" step="1" size="5" value="<% aspPrintServerVariable("Schedule OS Shutdown Delay", Event); %>"> seconds later</td></tr>
</table>
<input type="submit" id="saveSchedule" value="Add schedule"> <a href="/Contents/schedules.asp">New schedule</a>
</form>
<script>
// The stored entry's choices (the defaults for a new one), and whether the
// UPS can restart: the lists are set from these once the page is there.
var schedule = {
  index: document.getElementById('event').value,
  type: '<% aspPrintServerVariable("Schedule Type", Event); %>',
  day: '<% aspPrintServerVariable("Schedule Day", Event); %>',
  action: '<% aspPrintServerVariable("Schedule Action", Event); %>',
  units: '<% aspPrintServerVariable("Schedule Restart Delay Units", Event); %>',
  os: '<% aspPrintServerVariable("Schedule OS Shutdown", Event); %>',
  canRestart: '<% write(aspUPSSupportsRestart()); %>' === 'true'
};
(function () {
  var days = {Day: '8', Weekday: '7', Monday: '1', Tuesday: '2', Wednesday: '3', Thursday: '4',
              Friday: '5', Saturday: '6', Sunday: '0'};
  var units = {Hours: '0', Minutes: '1', Seconds: '2'};
  var editing = schedule.index !== '' && schedule.index !== '-1';
  if (!editing) document.getElementById('event').value = '-1';
  document.getElementById('type').value = schedule.type === 'repeating' ? '1' : '0';
  if (days[schedule.day] !== undefined) document.getElementById('dow').value = days[schedule.day];
  document.getElementById('units').value = units[schedule.units] !== undefined ? units[schedule.units] : '2';
  document.getElementById('os').value = schedule.os === 'true' ? '1' : '0';
  var restart = schedule.action === 'Restart';
  if (!schedule.canRestart && !restart) {
    document.getElementById('restartOption').remove();
  } else {
    document.getElementById('noRestart').remove();
  }
  document.getElementById('action').value = restart ? '1' : '0';
  // A one-time entry has its date and no weekday, a repeating one its day;
  // only a restart has a delay before the UPS comes back.
  function showRows() {
    var once = document.getElementById('type').value === '0';
    document.getElementById('dateRow').hidden = !once;
    document.getElementById('date').disabled = !once;
    document.getElementById('dayRow').hidden = once;
    document.getElementById('dow').disabled = once;
    document.getElementById('restartRow').hidden = document.getElementById('action').value !== '1';
  }
  document.getElementById('type').addEventListener('change', showRows);
  document.getElementById('action').addEventListener('change', showRows);
  showRows();
  if (editing) {
    document.getElementById('formTitle').textContent = 'Change schedule ' + schedule.index;
    document.getElementById('saveSchedule').value = 'Save schedule';
  }
})();
</script>
<% aspPrintIfAdmin("", " -->"); %>
</div>
</body>
</html>
