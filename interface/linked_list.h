// The plug-in's lists (entries, masks, files to write): singly linked nodes
// from a head to a tail, and a count where the list keeps one.
#pragma once

template <class List>
concept CountedList = requires(List list) { list.count++; };

// Puts node at the end of the list.
template <class List, class Node>
void AppendNode(List* list, Node* node) {
  node->next = nullptr;
  if (list->tail != nullptr)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  if constexpr (CountedList<List>) list->count++;
}

// Frees every node with release and leaves the list empty.
template <class List, class Release>
void FreeNodes(List* list, Release release) {
  auto* node = list->head;
  while (node != nullptr) {
    auto* next = node->next;
    release(node);
    node = next;
  }
  list->head = list->tail = nullptr;
  if constexpr (CountedList<List>) list->count = 0;
}
