// The groups view: the user's contact groups with their counts and the
// totals of all contacts and of those in no group ("GetGroups", asked again
// when the poll sees groups or contacts change),
// creating one ("Groups"), renaming and deleting one ("Groups/<id>/Group"),
// and its members (found by "SearchContacts" with the group), added
// ("AddGroupMember") and taken out ("DelGroupMember").
var ZorbelGroups = (function () {
  'use strict';
  var SOURCE = 'groups';
  var el = Zorbel.el;
  var make = Zorbel.make;
  var selected = '';
  var shownGroups = {};

  function $(id) { return document.getElementById(id); }
  function message(text) { Zorbel.say($('groupsMessage'), SOURCE, text); }

  function refresh() {
    return Zorbel.post(Zorbel.route('GetGroups'), el('JSON', 'True')).then(function (answer) {
      var found = answer.ok ? answer.json() : null;
      if (!found || !found.GroupsAndTotals) { message('Could not read the groups: ' + Zorbel.refusal(answer)); return; }
      var groups = {};
      (found.GroupsAndTotals.Groups || []).forEach(function (item) { groups[item.Group.GroupID] = item.Group; });
      return show(groups, found.GroupsAndTotals.Total, found.GroupsAndTotals.Ungrouped);
    });
  }

  function show(groups, all, none) {
    shownGroups = groups;
    var list = $('groupList');
    Zorbel.clear(list);
    var ids = Object.keys(groups).sort(function (a, b) { return groups[a].Name.localeCompare(groups[b].Name); });
    if (!ids.length) list.appendChild(make('li', { className: 'detail' }, 'No groups yet.'));
    ids.forEach(function (id) {
      var count = parseInt(groups[id].NumContacts, 10) || 0;
      list.appendChild(make('li', {}, make('button', {
        type: 'button', id: Zorbel.controlId('group', id), className: id === selected ? 'item chosen' : 'item',
        onclick: function () { select(id); }
      }, groups[id].Name, make('span', { className: 'detail' }, count === 1 ? 'one contact' : count + ' contacts'))));
    });
    $('groupTotals').textContent = 'All contacts: ' + all + '; in no group: ' + none + '.';
    Zorbel.tell(SOURCE, 'groups', ids.map(function (id) { return groups[id].Name + ' ' + groups[id].NumContacts; }).join(', ') +
                '; all ' + all + ', none ' + none);
    if (selected && !groups[selected]) { selected = ''; $('groupDetail').hidden = true; }
    else if (selected) return members();
  }

  function select(id) {
    selected = id;
    var group = shownGroups[id];
    if (!group) return;
    $('groupDetail').hidden = false;
    $('groupName').value = group.Name;
    Array.prototype.forEach.call($('groupList').querySelectorAll('.item'), function (row) {
      row.classList.toggle('chosen', row.id === Zorbel.controlId('group', id));
    });
    members();
  }

  // The group's members, and the other contacts to add.
  function members() {
    var id = selected;
    var filters = el('Filters', el('GroupID', id), el('NameFilter', ''), el('SortBy', 'Default'), el('Paging', ''));
    return Zorbel.post(Zorbel.route('SearchContacts'), filters, el('JSON', 'True')).then(function (answer) {
      if (id !== selected) return;
      var found = answer.ok ? answer.json() : null;
      var list = $('groupMembers');
      Zorbel.clear(list);
      if (!found) { list.appendChild(make('li', {}, 'The members could not be read.')); return; }
      var inGroup = {};
      var names = [];
      (found.Contacts || []).forEach(function (item) {
        var contact = item.Contact;
        inGroup[contact.ContactID] = true;
        names.push(ZorbelContacts.line(contact));
        list.appendChild(make('li', {}, ZorbelContacts.line(contact), make('span', { className: 'buttons' },
          make('button', { type: 'button', id: Zorbel.controlId('unmember', contact.ContactID), onclick: function () {
            change(this, 'DelGroupMember', contact.ContactID, 'take ' + ZorbelContacts.line(contact) + ' out',
                   ZorbelContacts.line(contact) + ' is out of the group.');
          } }, 'Take out'))));
      });
      if (!names.length) list.appendChild(make('li', { className: 'detail' }, 'Nobody is in this group.'));
      Zorbel.tell(SOURCE, 'members', names.join(', '));
      var select = $('groupAdd');
      Zorbel.clear(select);
      var contacts = ZorbelPoll.items('Contacts');
      Object.keys(contacts).filter(function (c) { return !inGroup[c]; }).forEach(function (c) {
        select.appendChild(make('option', { value: c, textContent: ZorbelContacts.line(contacts[c]) }));
      });
      $('groupAddSend').disabled = !select.options.length;
    });
  }

  function change(button, verb, contactId, what, done) {
    Zorbel.act(button, $('groupsMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Groups', selected, verb), el('GroupMember', el('GroupID', selected), el('ContactID', contactId)));
    }, { what: what, done: done, refused: { 500: 'the contact is in the group already.' }, then: members });
  }

  function create(event) {
    event.preventDefault();
    var name = $('newGroupName').value.trim();
    if (!name) { message('Give the group a name.'); return; }
    Zorbel.act($('newGroupSend'), $('groupsMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Groups'), el('Group', el('Name', name), el('GroupID', '0'), el('NumContacts', '0')));
    }, { what: 'create the group', done: 'You created the group ' + name + '.', then: function (answer) {
      $('newGroupName').value = '';
      var made = answer.find('Group > Name');
      if (made && made !== name)
        Zorbel.notice($('groupsMessage'), SOURCE, 'There is a group ' + name + ' already: the new one is called ' + made + '.');
    } });
  }

  function rename() {
    var name = $('groupName').value.trim();
    if (!name) { message('Give the group a name.'); return; }
    Zorbel.act($('groupRename'), $('groupsMessage'), SOURCE, function () {
      return Zorbel.post(Zorbel.route('Groups', selected, 'Group'), el('Group', el('Name', name), el('GroupID', selected),
                                                                          el('NumContacts', '0')));
    }, { what: 'rename the group', done: 'The group is called ' + name + ' now (a name in use gets a number).',
         refused: { 500: 'the group is gone.' } });
  }

  function remove() {
    var group = shownGroups[selected] || { Name: '' };
    Zorbel.act($('groupDelete'), $('groupsMessage'), SOURCE, function () {
      return Zorbel.request('DELETE', Zorbel.route('Groups', selected, 'Group'));
    }, { what: 'delete the group', done: 'You deleted the group ' + group.Name + '.', then: function () {
      selected = '';
      $('groupDetail').hidden = true;
    } });
  }

  $('newGroup').addEventListener('submit', create);
  $('groupRename').addEventListener('click', rename);
  $('groupDelete').addEventListener('click', remove);
  $('groupAddSend').addEventListener('click', function () {
    var id = $('groupAdd').value;
    if (!id) return;
    var who = ZorbelContacts.line(ZorbelPoll.items('Contacts')[id] || {});
    change(this, 'AddGroupMember', id, 'add ' + who, who + ' is in the group now.');
  });
  ZorbelPoll.watch('Groups', refresh);
  ZorbelPoll.watch('Contacts', refresh);

  return {};
})();
