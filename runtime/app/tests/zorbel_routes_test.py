#!/usr/bin/env python3
"""Every route of the browser interface against the running program.

The program runs on a private data folder with the stand-in of the central
web service and the test setting on. The account is a new user's: registered
through the browser interface, its calendar loaded by the add-in in the mail
client's stand-in from a mailbox of one appointment, with the login the
program stored. A second new user, Rex, registered the same way in a program
of his own, adds Ann and asks her for access over the peer network: her
incoming request and its history entry arrive as they do for a user. One row per
route: method, path, request body, expected status and a few elements (XML
paths under TMsg, or JSON keys "a.b") the answer must carry. Rows may keep
a value of their answer for later rows ("{name}" in paths and bodies).
A second start without the test setting must not know the test routes.
Every route read from the route table's source must have a row.

  zorbel_routes_test.py <zorbel> <zorbel_service.py> <mailclient> <Wexmar library> <mailbox fixture>
      <route table source>
"""
import http.client
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

EMAIL = 'ann@example.com'
PASSWORD = 'pw 1'
UI_VERSION = '4711'
WAIT = 15            # seconds for anything the program or the service does
REQUEST_WAIT = 20    # seconds for one answer


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def port_offset():
    """An offset whose browser and add-in answer ports (9050, 9550 + offset) are free now."""
    for _ in range(50):
        offset = free_port() % 20000 + 2000
        with socket.socket() as s, socket.socket() as t:
            try:
                s.bind(('127.0.0.1', 9050 + offset))
                t.bind(('127.0.0.1', 9550 + offset))
                return offset
            except OSError:
                continue
    raise Failure('no free port for the browser interface')


def wait_for(test, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.05)
    return test()


def read(path):
    try:
        with open(path, errors='replace') as f:
            return f.read()
    except OSError:
        return ''


class WebPage(http.server.BaseHTTPRequestHandler):
    """The loopback page the pass-through fetches."""

    def do_GET(self):
        body = b'hello from the page'
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Program:
    """The program on a private folder; stopped by stop() whatever happened."""

    def __init__(self, zorbel, root, name, env):
        self.root = root
        self.out = os.path.join(root, name + '.txt')
        self.env = env
        self.port = 9050 + int(env['ZORBEL_PORT_OFFSET'])
        with open(self.out, 'w') as out:
            self.process = subprocess.Popen([zorbel, '--headless', '--data', os.path.join(root, 'data')], cwd=root, env=env,
                                            stdout=out, stderr=subprocess.STDOUT)
        address = 'browser interface: http://127.0.0.1:%d/' % self.port
        if not wait_for(lambda: address in read(self.out) or self.process.poll() is not None):
            raise Failure('no browser interface address printed')
        if self.process.poll() is not None:
            raise Failure('the program ended at start')

    def ask(self, method, path, body=None, raw=False):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=REQUEST_WAIT)
        try:
            data = None
            if body is not None:
                data = (body if raw else '<TMsg><TReq>%s</TReq></TMsg>' % body).encode()
            connection.request(method, path, body=data)
            answer = connection.getresponse()
            return answer.status, answer.read().decode(errors='replace')
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)

    def log_tail(self, lines=30):
        return '\n'.join(read(self.out).splitlines()[-lines:])


def find(answer, field):
    """The value of an answer's field: "a.b" in a JSON answer, an element
    path under TMsg in an XML one; None when missing."""
    text = answer.strip()
    if text.startswith('{') or text.startswith('"'):
        try:
            value = json.loads(text if text.startswith('{') else '{' + text + '}')
        except ValueError:
            return None
        for key in field.split('.'):
            if isinstance(value, list):
                value = value[0] if value else None
            if not isinstance(value, dict) or key not in value:
                return None
            value = value[key]
        return value if isinstance(value, str) else json.dumps(value)
    try:
        element = ET.fromstring(text).find(field)
    except ET.ParseError:
        return None
    return None if element is None else (element.text or '')


def fill(text, values):
    return re.sub(r'\{(\w+)\}', lambda m: values[m.group(1)], text) if text is not None else None


def request_body(contact):
    return ('<Request><ContactID>%s</ContactID><RequestBody><AccessLevel>FreeBusy</AccessLevel>'
            '<Message>please</Message><Timestamp/></RequestBody></Request>' % contact)


SPACE = ('<Space><Guid/><Summary>Plan</Summary><Participants><Participant><Type>Host</Type>'
         '<Email>ann@example.com</Email></Participant><Participant><Type>Attendee</Type>'
         '<Email>bob@example.com</Email></Participant></Participants><OriginalSpaceTimes><Timeslot>'
         '<Start>1700000000</Start><End>1700001800</End></Timeslot></OriginalSpaceTimes></Space>')

# (method, path, body, status, fields, keep): a field is a path that must be
# there, (path, value) (None: absent) or "~text" the answer must contain;
# keep maps a name to a field of the answer whose value later rows use.
# "{S}" is the session's path (kept from the login's answer).
ROWS = [
    ('POST', '/Login', '<Login><Pwd>%s</Pwd><Email>%s</Email></Login>' % (PASSWORD, EMAIL), 200,
     ['TRes/ZorbelToken'], {'TOKEN': 'TRes/ZorbelToken'}),
    ('POST', '/Register', '<Registration><Account><Pwd>x</Pwd><Email><Pri>bob@example.com</Pri></Email>'
     '</Account><Profile/></Registration>', 409, [], {}),
    ('POST', '/Signon', '<Login><Pwd>pw 1</Pwd><Email>ann@example.com</Email></Login>', 200,
     ['TRes/ZorbelToken'], {}),
    ('GET', '/GetSession', None, 200, ['TRes/ZorbelToken'], {}),
    ('POST', '/AddToLog', '<AddToLog><LogLevel>INFO</LogLevel><Source>routes</Source>'
     '<Log>row of the route table</Log></AddToLog>', 200, [], {}),
    ('GET', '/PageSettings', None, 200, [('TRes/PageSettings/TestMode', 'True'), 'TRes/PageSettings/RequestTimeout',
                                         'TRes/PageSettings/PollTimeout'], {}),
    ('GET', '/TFile%s/page.htm' % UI_VERSION, None, 200, ['~<html>route table</html>'], {}),
    ('POST', '/UploadLogs', None, 200, [], {}),
    ('POST', '{S}/JSONPing', '<Ping><Timestamp>0</Timestamp><Tables><Table Name="Contacts"/>'
     '<Table Name="Groups"/></Tables></Ping>', 200, ['PingResults', 'State', 'Timestamp'], {}),
    ('POST', '{S}/Contacts', '<Contacts><Contact><FirstName>Bob</FirstName><LastName>Ray</LastName><Email>'
     '<Pri>bob@example.com</Pri><Alts><Alt>rob@example.com</Alt></Alts></Email></Contact><Contact>'
     '<FirstName>Cy</FirstName><Email><Pri>cy@example.com</Pri></Email></Contact></Contacts>', 200,
     ['TRes/Contacts/Contact/ContactID'], {'C1': 'TRes/Contacts/Contact[1]/ContactID',
                                           'C2': 'TRes/Contacts/Contact[2]/ContactID'}),
    ('GET', '{S}/Contacts', None, 200, ['TRes/Contacts/Contact/Email/Pri'], {}),
    ('POST', '{S}/Contacts/Ping', '<Timestamp>19700101T000000Z</Timestamp>', 200, ['TRes/Updates/Update'], {}),
    ('POST', '{S}/Contacts/{C2}/Discover', None, 200, [], {}),
    # A GET carries no body over HTTP, so no JSON flag: the reads answer XML.
    ('GET', '{S}/Contacts/{C1}', None, 200, [('TRes/Contact/ContactID', '{C1}'),
                                              ('TRes/Contact/Email/Alts/Alt', 'rob@example.com')], {}),
    ('POST', '{S}/SearchContacts', '<Filters><NameFilter>bo</NameFilter><SortBy>Name</SortBy></Filters>', 200,
     [('TRes/Contacts/Contact/ContactID', '{C1}'), 'TRes/Contacts/Contact/FirstName'], {}),
    ('GET', '{S}/Progress', None, 200, ['TRes/Progress/Total'], {}),
    ('GET', '{S}/DownloadProgress', None, 200, ['TRes/Progress/Progress'], {}),
    ('GET', '{S}/SecuredPageUrl', None, 200,
     ['TRes/SecuredPageUrlAndTimestampFilePath/TimestampFilePath'], {}),
    ('POST', '{S}/Groups', '<Group><Name>Work</Name></Group>', 200, ['TRes/Group/GroupID'],
     {'G': 'TRes/Group/GroupID'}),
    # Its noun carries no group id: refused, nothing changed.
    ('POST', '{S}/Grouping', '<Group><GroupID>{G}</GroupID><Name>Play</Name></Group>', 400, [], {}),
    ('POST', '{S}/Groups/{G}/Group', '<Group><Name>Team</Name></Group>', 200, [], {}),
    ('POST', '{S}/Groups/{G}/AddGroupMember', '<GroupMember><ContactID>{C1}</ContactID></GroupMember>', 200, [], {}),
    ('POST', '{S}/Groups/{G}/AddGroupMember', '<GroupMember><ContactID>{C2}</ContactID></GroupMember>', 200, [], {}),
    ('POST', '{S}/GetGroups', '<JSON>false</JSON>', 200,
     [('TRes/GroupsAndTotals/Groups/Group/Name', 'Team'), ('TRes/GroupsAndTotals/Groups/Group/NumContacts', '2'),
      ('TRes/GroupsAndTotals/Ungrouped', '0')], {}),
    ('POST', '{S}/Groups/{G}/DelGroupMember', '<GroupMember><ContactID>{C1}</ContactID></GroupMember>', 200, [], {}),
    ('POST', '{S}/Groups/ALL/DelGroupMember', '<GroupMember><ContactID>{C2}</ContactID></GroupMember>', 200, [], {}),
    ('DELETE', '{S}/Groups/{G}/Group', None, 200, [], {}),
    ('POST', '{S}/UICommand', '<UICommand><Sizing><Size><Mode>Normal</Mode></Size></Sizing></UICommand>',
     200, [], {}),
    ('POST', '{S}/UICommand', '<UICommand><PopupWindow><Open>true</Open><Url>file:///etc/passwd</Url>'
     '</PopupWindow></UICommand>', 400, [], {}),
    ('POST', '{S}/InitMeeting', '<Meeting><Summary>Plan</Summary></Meeting>', 200, [], {}),
    ('GET', '{S}/Profile', None, 200, ['TRes/Profile'], {}),
    ('POST', '{S}/Profile', '<Profile/>', 200, [], {}),
    ('GET', '{S}/Account', None, 200, [('TRes/Account/Email/Pri', EMAIL), ('TRes/Account/Pwd', '')], {}),
    ('POST', '{S}/InitContact', '<Contacts><Contact><Email><Pri>bob@example.com</Pri></Email></Contact>'
     '</Contacts>', 200, [], {}),
    ('POST', '{S}/Spaces', SPACE, 200, ['TRes/Created', 'TRes/SpaceURL'], {'SPACE': 'TRes/Guid'}),
    ('GET', '{S}/Spaces', None, 200, ['TRes/Spaces/Space/Guid'], {}),
    ('POST', '{S}/Spaces/Ping', '<Timestamp>19700101T000000Z</Timestamp>', 200, ['TRes/Updates/Update'], {}),
    ('GET', '{S}/Spaces/{SPACE}', None, 200, [('TRes/Space/Summary', 'Plan')], {}),
    ('POST', '{S}/GetSpaces', '<QuerySpaces><FromDate>1699990000</FromDate><ToDate>1700090000</ToDate>'
     '<SortBy>CreatedTime</SortBy><Paging>0-9</Paging></QuerySpaces><JSON>True</JSON>', 200,
     ['Total', 'Spaces.Space.Guid'], {}),
    ('POST', '{S}/BuddyStatus', '<ContactID>{C1}</ContactID>', 200, ['TRes/StatusEntry'], {}),
    ('POST', '{S}/ZorbelStatus/{C1}/StatusEntry/LocalAccess', '<LocalAccess>FreeBusy</LocalAccess>', 200, [], {}),
    ('POST', '{S}/OutgoingRequests', request_body('{C1}'), 200, [], {}),
    ('GET', '{S}/OutgoingRequests', None, 200, [('TRes/OutgoingRequests/Request/To/Email', 'bob@example.com')],
     {}),
    ('POST', '{S}/OutgoingRequests/Ping', '<Timestamp>19700101T000000Z</Timestamp>', 200,
     ['TRes/Updates/Update'], {}),
    ('GET', '{S}/OutgoingRequests/{C1}/Request', None, 200, ['TRes/Request/RequestBody/AccessLevel'], {}),
    ('POST', '{S}/OutgoingRequests/{C2}/Request', request_body('{C2}'), 200, [], {}),
    ('DELETE', '{S}/OutgoingRequests/{C2}/Request', None, 200, [], {}),
    # Withdrawn: no sending state left in the stored status; C1's stays.
    ('POST', '{S}/BuddyStatus', '<ContactID>{C2}</ContactID>', 200, [('TRes/StatusEntry/SentRequest', None)], {}),
    ('POST', '{S}/BuddyStatus', '<ContactID>{C1}</ContactID>', 200, ['TRes/StatusEntry/SentRequest'], {}),
    ('GET', '{S}/IncomingRequests', None, 200, [('TRes/IncomingRequests/Request/From/Email', 'rex@example.com')],
     {'R': 'TRes/IncomingRequests/Request/ContactID'}),
    ('POST', '{S}/IncomingRequests/Ping', '<Timestamp>19700101T000000Z</Timestamp>', 200,
     ['TRes/Updates/Update'], {}),
    ('GET', '{S}/Events', None, 200, [('TRes/Events/IncomingRequests', '1')], {}),
    ('GET', '{S}/IncomingRequests/{R}/Request', None, 200, ['TRes/Request/RequestBody/AccessLevel'], {}),
    ('POST', '{S}/IncomingRequests/{R}/Request/AccessResponse', '<AccessResponse><AccessLevel>FreeBusy'
     '</AccessLevel><Message>ok</Message><Timestamp/></AccessResponse>', 200, [], {}),
    # Answered: the request is gone and its requester became a contact.
    ('GET', '{S}/IncomingRequests/{R}/Request', None, 500, [], {}),
    ('POST', '{S}/SearchContacts', '<Filters><NameFilter>rex</NameFilter><SortBy>Name</SortBy></Filters>', 200,
     [('TRes/Contacts/Contact/Email/Pri', 'rex@example.com')], {}),
    ('POST', '{S}/CalendarEvents', '<CalendarEventQuery><FromDate>0</FromDate><ToDate>2000000000</ToDate>'
     '<Contacts><ContactID>{C1}</ContactID></Contacts><ShowMyCalendar>False</ShowMyCalendar>'
     '</CalendarEventQuery><JSON>True</JSON>', 200, ['Events'], {}),
    ('POST', '{S}/CalendarEvents/Ping', '<Timestamp>19700101T000000Z</Timestamp>', 200, ['TRes/Updates'], {}),
    ('POST', '{S}/CheckValidation', None, 200, [], {}),
    ('GET', '{S}/RuntimeState/Ping', None, 200, ['TRes/State'], {}),
    # The service's addresses and the log server are set, the mail client is not.
    ('GET', '{S}/MissingSettings', None, 200, ['TRes/MissingSettings/File',
                                                ('TRes/MissingSettings/Settings/Setting/Name', 'mailClient'),
                                                ('TRes/MissingSettings/Settings/Setting[2]', None)], {}),
    # The way to the service: its address, and whether the last request reached it.
    ('GET', '{S}/ServiceState', None, 200, ['TRes/ServiceState/Network', 'TRes/ServiceState/Address',
                                             'TRes/ServiceState/Reached'], {}),
    ('GET', '{S}/CalendarRead', None, 200, ['TRes/CalendarRead/Events', 'TRes/CalendarRead/Contacts'], {}),
    ('GET', '{S}/UpgradeInfo', None, 200, ['TRes/UpgradeInfo/CurrentVersionID'], {}),
    ('POST', '{S}/UpgradeChoice', '<NOW>false</NOW>', 200, [], {}),
    ('POST', '{S}/Options', '<Options><General><RunAtStartup>True</RunAtStartup></General></Options>', 200,
     [], {}),
    ('GET', '{S}/Options', None, 200, [('TRes/Options/General/RunAtStartup', 'True')], {}),
    ('POST', '{S}/SetPrimaryEmail', '<SetPrimaryEmail><ContactID>{C1}</ContactID><Email>rob@example.com'
     '</Email></SetPrimaryEmail>', 200, [], {}),
    ('GET', '{S}/Contacts/{C1}', None, 200, [('TRes/Contact/Email/Pri', 'rob@example.com'),
                                              ('TRes/Contact/Email/Alts/Alt', 'bob@example.com')], {}),
    # Rex's request and Ann's answer are in the history.
    ('POST', '{S}/History', '<Filters/>', 200, ['TRes/Messages/Message/EntryID', '~rex@example.com'],
     {'H': 'TRes/Messages/Message/EntryID'}),
    ('POST', '{S}/History/AckEntry', '<Filters><EntryID>{H}</EntryID></Filters>', 200, [], {}),
    ('POST', '{S}/History/DelEntry', '<Filters><EntryID>{H}</EntryID></Filters>', 200, [], {}),
    ('POST', '{S}/History/Ping', '<Timestamp>19700101T000000Z</Timestamp>', 200, ['TRes/Updates/Update'], {}),
    ('POST', '{S}/History/AckAll', '<Filters/>', 200, [], {}),
    ('POST', '{S}/History/DelAll', '<Filters/>', 200, [], {}),
    ('POST', '{S}/History', '<Filters/>', 200, [('TRes/Messages/Message', None)], {}),
    ('POST', '{S}/HttpPassThrough', '<HttpRequest><DestinationURL>{PAGE}</DestinationURL><Method>GET</Method>'
     '<Timeout>5</Timeout></HttpRequest>', 200, ['~hello from the page'], {}),
    ('POST', '{S}/HttpPassThrough', '<HttpRequest><DestinationURL>file:///etc/passwd</DestinationURL>'
     '</HttpRequest>', 400, [], {}),
    ('POST', '{S}/HttpPassThrough', '<HttpRequest><DestinationURL>FILE:///etc/passwd</DestinationURL>'
     '</HttpRequest>', 400, [], {}),
    ('POST', '{S}/AddToLog', '<AddToLog><LogLevel>WARN</LogLevel><Source>routes</Source>'
     '<Log>row of the session</Log></AddToLog>', 200, [], {}),
    ('POST', '{S}/SetMappedValues', '<Pairs><Pair><Key>k1</Key><Value>v1</Value></Pair></Pairs>', 200, [], {}),
    ('POST', '{S}/GetMappedValues', '<Keys><Key>k1</Key></Keys>', 200, [('TRes/Pairs/Pair/Value', 'v1')], {}),
    ('POST', '{S}/CalendarAppCommand', '<Command>Start</Command>', 500, [], {}),
    ('DELETE', '{S}/Spaces/{SPACE}', None, 200, [], {}),
    ('GET', '{S}/Spaces/{SPACE}', None, 500, [], {}),
    ('POST', '/SimNwConn', '<Up>True</Up>', 200, [], {}),
    # Ann's program is on the peer network (Rex's request came over it).
    ('POST', '/ValidateConnected', None, 200, [], {}),
    ('POST', '/SpoofServer', '<wait>false</wait>', 200, [], {}),
    ('POST', '{S}/Signoff', None, 200, [], {}),
    ('POST', '/Logoff', None, 200, [], {}),
    ('POST', '/Exit', None, 200, [], {}),
]

TEST_ROUTES = ['/SpoofServer', '/ValidateConnected', '/SimNwConn']


def check_row(program, row, values):
    method, path, body, status, fields, keep = row
    path = fill(path, values)
    got, answer = program.ask(method, path, fill(body, values))
    where = '%s %s' % (method, path)
    if got != status:
        raise Failure('%s: status %d, expected %d; answer: %s' % (where, got, status, answer[:600]))
    for field in fields:
        if isinstance(field, tuple):
            field, expected = field
            value = find(answer, field)
            if value != (expected if expected is None else fill(expected, values)):
                raise Failure('%s: %s is %r, expected %r; answer: %s' % (where, field, value, expected, answer[:600]))
        elif field.startswith('~'):
            if field[1:] not in answer:
                raise Failure('%s: no %r in the answer: %s' % (where, field[1:], answer[:600]))
        elif find(answer, field) is None:
            raise Failure('%s: no %s in the answer: %s' % (where, field, answer[:600]))
    for name, field in keep.items():
        value = find(answer, field)
        if not value:
            raise Failure('%s: no value of %s to keep: %s' % (where, field, answer[:600]))
        values[name] = value


def table_routes(source):
    """(method, path) of every row of the route table's source, the page
    files' row included."""
    text = read(source)
    routes = {('GET', '/TFile*/...')}
    for prefix, path, method in re.findall(r'row\((s \+ )?"([^"]+)", "(\w+)"', text):
        routes.add((method, ('/Session/*' if prefix else '') + path))
    for collection in re.findall(r'ping\("(\w+)"', text):
        routes.add(('POST', '/Session/*/%s/Ping' % collection))
    return routes


def covers(method, pattern, row):
    """Whether a row's request reaches the route (method, pattern)."""
    if row[0] != method:
        return False
    path = re.sub(r'\{\w+\}', 'x', row[1].replace('{S}', '/Session/x'))
    if pattern.endswith('/...'):
        head = pattern[:-4].split('/')
        return [a == b or b.endswith('*') and a.startswith(b[:-1]) for a, b in zip(path.split('/'), head)] == \
            [True] * len(head) and len(path.split('/')) > len(head)
    wanted = pattern.split('/')
    got = path.split('/')
    return len(got) == len(wanted) and all(w == '*' or w == g for w, g in zip(wanted, got))


class User:
    """A new user's program, registered through the routes, with its mail
    client running on a mailbox of one appointment until stop()."""

    def __init__(self, zorbel, root, name, env, mailclient, library, fixture, email, password, first, last):
        self.email = email
        self.password = password
        self.host = None
        os.makedirs(os.path.join(root, 'run'), mode=0o700, exist_ok=True)
        mailbox = os.path.join(root, 'mailbox.xml')
        subprocess.run([fixture, mailbox, 'bare', 'appointment=1900000000,1900003600,2,Talk'], check=True,
                       timeout=30, env=env, stdout=subprocess.DEVNULL)
        subprocess.run([mailclient, 'register', library], check=True, timeout=30, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        self.program = Program(zorbel, root, name, env)
        registration = ('<Registration><Account><Pwd>%s</Pwd><Email><Pri>%s</Pri><Alts/></Email><FirstName>%s'
                        '</FirstName><LastName>%s</LastName></Account><Profile><FirstName>%s</FirstName><LastName>%s'
                        '</LastName></Profile></Registration>' % (password, email, first, last, first, last))
        status, answer = self.program.ask('POST', '/Register', registration)
        if status != 200:
            raise Failure('%s: /Register: %d %s' % (email, status, answer[:300]))
        self.host_out = os.path.join(root, 'host.txt')
        with open(self.host_out, 'w') as out:
            self.host = subprocess.Popen([mailclient, 'run', mailbox], env=env, stdin=subprocess.PIPE, stdout=out,
                                         stderr=subprocess.STDOUT)
        if not wait_for(lambda: self.told('MANUAL_CALENDAR_LAUNCH') or self.told('INITIALIZING_CALENDAR')):
            raise Failure('%s: the registration did not reach the calendar\'s start' % email)
        if not self.told('INITIALIZING_CALENDAR'):
            status, answer = self.ask('POST', '/CalendarAppCommand', '<Command>Start</Command>')
            if status != 200:
                raise Failure('%s: CalendarAppCommand: %d %s' % (email, status, answer[:300]))

    def told(self, state):
        return '<StateChange><State>%s</State>' % state in read(self.program.out)

    def session(self):
        status, answer = self.program.ask('POST', '/Login', '<Login><Pwd>%s</Pwd><Email>%s</Email></Login>'
                                          % (self.password, self.email))
        token = find(answer, 'TRes/ZorbelToken') if status == 200 else None
        if not token:
            raise Failure('%s: /Login: %d %s' % (self.email, status, answer[:300]))
        return '/Session/' + token

    def ask(self, method, route, body=None):
        return self.program.ask(method, self.session() + route, body)

    def connected(self):
        if not wait_for(lambda: self.told('CONNECTED'), 120):
            raise Failure('%s: not connected\n%s\n--- mail client ---\n%s'
                          % (self.email, self.program.log_tail(), read(self.host_out)[-2000:]))

    def stop(self):
        if self.host and self.host.poll() is None:
            try:
                self.host.stdin.write(b'quit\n')
                self.host.stdin.close()
                self.host.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                self.host.kill()
                self.host.wait(5)
        self.program.stop()


def ask_for_access(rex, ann):
    """Rex adds Ann, waits until the service names her a network user, and
    asks her for access; Ann's program holds the request when it returns."""
    status, answer = rex.ask('POST', '/Contacts', '<Contacts><Contact><FirstName>Ann</FirstName><LastName>Lee'
                             '</LastName><Email><Pri>%s</Pri></Email></Contact></Contacts>' % ann.email)
    contact = find(answer, 'TRes/Contacts/Contact/ContactID') if status == 200 else None
    if not contact:
        raise Failure('rex: adding Ann: %d %s' % (status, answer[:300]))
    discovered = lambda: '<OnZorbel>True</OnZorbel>' in rex.ask('POST', '/BuddyStatus',
                                                               '<ContactID>%s</ContactID>' % contact)[1]
    if not wait_for(discovered, 120):
        raise Failure('rex: Ann is not found on the network\n%s' % rex.program.log_tail())
    status, answer = rex.ask('POST', '/OutgoingRequests', request_body(contact).replace('please', 'hello'))
    if status != 200:
        raise Failure('rex: asking Ann: %d %s' % (status, answer[:300]))
    arrived = lambda: 'rex@example.com' in ann.ask('GET', '/IncomingRequests')[1]
    if not wait_for(arrived, 120):
        raise Failure('the request of Rex did not reach Ann\n%s\n--- rex ---\n%s'
                      % (ann.program.log_tail(), rex.program.log_tail()))


def main():
    if len(sys.argv) != 7:
        print(__doc__)
        return 2
    zorbel, standin, mailclient, library, fixture, route_source = (os.path.abspath(arg) for arg in sys.argv[1:7])
    routes = table_routes(route_source)
    missing = sorted('%s %s' % route for route in routes if not any(covers(*route, row) for row in ROWS))
    if len(routes) < 70 or missing:
        print('FAIL: %d routes read; without a row: %s' % (len(routes), ', '.join(missing)))
        return 1
    # A time-out's termination still stops what was started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    root = tempfile.mkdtemp(prefix='zorbel-routes-')
    started = []
    page = None
    try:
        pki = os.path.join(root, 'pki')
        service = os.path.join(root, 'svc')
        os.makedirs(service)
        subprocess.run([sys.executable, standin, '--make-pki', pki], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in ('server.pem', 'server.key', 'dsa.pem'):
            shutil.copy(os.path.join(pki, name), service)
        service_out = open(os.path.join(root, 'svc.txt'), 'w')
        service_process = subprocess.Popen([sys.executable, standin, '--dir', service, '--tls'],
                                           stdout=service_out, stderr=subprocess.STDOUT)
        started.append(service_process)
        if not wait_for(lambda: re.search(r'^PORT \d+$', read(os.path.join(root, 'svc.txt')), re.M)):
            raise Failure('the stand-in service did not start')
        service_port = re.search(r'^PORT (\d+)$', read(os.path.join(root, 'svc.txt')), re.M).group(1)

        page = http.server.ThreadingHTTPServer(('127.0.0.1', 0), WebPage)
        threading.Thread(target=page.serve_forever, daemon=True).start()

        web = os.path.join(root, 'web')
        os.makedirs(web)
        with open(os.path.join(web, 'version.xml'), 'w') as f:
            f.write('<Version><ClientUI>%s</ClientUI></Version>' % UI_VERSION)
        with open(os.path.join(web, 'page.htm'), 'w') as f:
            f.write('<html>route table</html>')

        env = dict(os.environ)
        env.update({
            'ZORBEL_CONFIG_ROOT': os.path.join(root, 'config'),
            'ZORBEL_APPDATA_ROOT': os.path.join(root, 'appdata'),
            'ZORBEL_PORT_OFFSET': str(port_offset()),
            'ZORBEL_SERVICE_SECURE_URL': 'https://127.0.0.1:%s/service' % service_port,
            'ZORBEL_SERVICE_URL': 'http://127.0.0.1:%s/plain' % service_port,
            'ZORBEL_CA_FILE': os.path.join(pki, 'ca.pem'),
            'ZORBEL_TIME_SCALE': '0.05',
            'ZORBEL_TEST_ROUTES': '1',
            # The table reads the program's DEBUG lines.
            'ZORBEL_LOG_LEVEL': 'DEBUG',
            # The single-instance lock lives there: programs of other tests run beside.
            'XDG_RUNTIME_DIR': os.path.join(root, 'run'),
            # Nothing listens there: the log upload ends at once.
            'ZORBEL_LOG_FTP_SERVER': '127.0.0.1:%d' % free_port(),
        })
        env.pop('ZORBEL_LOG_CONFIG', None)

        # Both on the peer network over the loopback, trusting the stand-in's key.
        env.update({'ZORBEL_CONNECTION_STATE': '1', 'ZORBEL_PEER_CERTIFICATE_KEY': os.path.join(pki, 'dsa.pub'),
                    'ZORBEL_P2P_LISTEN_HOST': '127.0.0.1', 'ZORBEL_P2P_ALLOW_LOCAL_PEERS': '1'})
        users = {}
        for name, offset_env in (('ann', env), ('rex', dict(env))):
            if name == 'rex':
                home = os.path.join(root, 'rex')
                offset_env.update({'ZORBEL_CONFIG_ROOT': os.path.join(home, 'config'),
                                   'ZORBEL_APPDATA_ROOT': os.path.join(home, 'appdata'),
                                   'ZORBEL_PORT_OFFSET': str(port_offset()),
                                   'XDG_RUNTIME_DIR': os.path.join(home, 'run')})
            else:
                home = root
            offset_env['ZORBEL_P2P_LISTEN_PORT'] = str(free_port() - int(offset_env['ZORBEL_PORT_OFFSET']))
            person = ('ann@example.com', PASSWORD, 'Ann', 'Lee') if name == 'ann' else \
                ('rex@example.com', 'pw 3', 'Rex', 'Moe')
            user = User(zorbel, home, 'first' if name == 'ann' else 'rex', offset_env, mailclient, library, fixture,
                        *person)
            started.append(user)
            users[name] = user
        for user in users.values():
            user.connected()
        ask_for_access(users['rex'], users['ann'])
        program = users['ann'].program
        values = {'PAGE': 'http://127.0.0.1:%d/page' % page.server_address[1]}
        failed = []
        for number, row in enumerate(ROWS, 1):
            try:
                check_row(program, row, values)
                if 'TOKEN' in values:
                    values['S'] = '/Session/' + values['TOKEN']
            except (Failure, OSError, http.client.HTTPException, KeyError) as error:
                failed.append('row %d: %s' % (number, error))
                print('FAIL row %d: %s' % (number, error), flush=True)
                # A hung or ended program answers no later row either.
                if isinstance(error, TimeoutError) or program.process.poll() is not None:
                    print('stopped after row %d' % number, flush=True)
                    break
        if failed:
            raise Failure('%d rows failed\n--- program output ---\n%s' % (len(failed), program.log_tail()))
        if not wait_for(lambda: program.process.poll() is not None, 10):
            raise Failure('still running after /Exit')

        # Without the test setting the test routes do not exist.
        env = dict(env)
        del env['ZORBEL_TEST_ROUTES']
        env.pop('ZORBEL_P2P_LISTEN_PORT')
        env['ZORBEL_PORT_OFFSET'] = str(port_offset())
        plain = Program(zorbel, root, 'second', env)
        started.append(plain)
        status, answer = plain.ask('GET', '/GetSession')
        if status != 200:
            raise Failure('GET /GetSession on the second start: %d %s' % (status, answer[:300]))
        for route in TEST_ROUTES:
            status, answer = plain.ask('POST', route, '<Up>False</Up>')
            if status != 404:
                raise Failure('%s without the test setting: %d %s' % (route, status, answer[:300]))
        if 'Allowed To Connect' in read(plain.out):
            raise Failure('the network switch ran without the test setting')
        # ... and the pages are told that they are not in the test mode.
        status, answer = plain.ask('GET', '/PageSettings')
        if status != 200 or find(answer, 'TRes/PageSettings/TestMode') != 'False':
            raise Failure('GET /PageSettings without the test setting: %d %s' % (status, answer[:300]))
        plain.ask('POST', '/Exit')
        print('PASS: %d rows' % len(ROWS))
        return 0
    except (Failure, OSError, http.client.HTTPException, subprocess.SubprocessError) as error:
        print('FAIL: %s' % error)
        return 1
    finally:
        for thing in reversed(started):
            if isinstance(thing, (Program, User)):
                thing.stop()
            else:
                thing.terminate()
                try:
                    thing.wait(5)
                except subprocess.TimeoutExpired:
                    thing.kill()
        if page:
            page.shutdown()
        if not os.environ.get('KEEP'):
            shutil.rmtree(root, ignore_errors=True)
        else:
            print('kept', root)


if __name__ == '__main__':
    sys.exit(main())
